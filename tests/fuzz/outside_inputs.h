// Files and texts that come from outside, each fed to its reader with the
// reader's promises checked, for the fuzzers and for the test that replays
// their seeds and regressions in the normal build.
//
// Each function takes one input and gives the text of a broken promise, or
// an empty text when every promise held. A refusal is no broken promise;
// a crash or a sanitizer report is one the caller sees by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestu::fuzzing {

// An album file: a file read gives the same album when written and read
// again, and writing that again gives the same bytes.
std::string albumFileInput(const std::uint8_t* data, std::size_t size);

// A board body: no connector read ends on an item that is not there, and
// the body written from what was read reads back to the same bytes.
std::string canvasBodyInput(const std::uint8_t* data, std::size_t size);

// An update manifest: refused, or an offer whose fields are as the checks
// promise (a 32-byte hash, a 64-byte signature, an address).
std::string updateManifestInput(const std::uint8_t* data, std::size_t size);

// A theme file: the theme read is cleaned (a trimmed name of whole
// characters), and the file written from it reads back the same theme.
std::string themeFileInput(const std::uint8_t* data, std::size_t size);

// A remote or local SDP through the call's edits: each edit applied twice
// gives what it gives once, touches only fmtp lines, and keeps the screen
// sound's mid.
std::string callSdpInput(const std::uint8_t* data, std::size_t size);

// An update archive unpacked into an empty folder: nothing outside the folder
// changes, no link it made leads out when followed, and a refused archive
// leaves the folder empty. An input whose first byte is odd is a bare tar,
// gzip-compressed first, so that mutations reach the tar headers.
std::string updateArchiveInput(const std::uint8_t* data, std::size_t size);

// The deep filter's model archive, and a model from it run for a few hops.
// An input whose first byte is odd is a bare tar, compressed first.
std::string deepFilterArchiveInput(const std::uint8_t* data, std::size_t size);

// One network of the deep filter: the first byte chooses the rank and the
// next ones the sizes of the tensor fed to every graph input; the rest is the
// serialized model, run whole and hop by hop.
std::string deepFilterGraphInput(const std::uint8_t* data, std::size_t size);

// The media server's signalling frames driven into the room client: records
// of two bytes of length (big endian) and a frame, sent over a loopback
// socket to a client that joined; the media layer only records.
std::string signalFramesInput(const std::uint8_t* data, std::size_t size);

}  // namespace kestu::fuzzing
