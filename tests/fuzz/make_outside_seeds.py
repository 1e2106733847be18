#!/usr/bin/python3
"""make_outside_seeds.py DIR: writes starting corpora for the outside-input
fuzzers into DIR/<target>/, from the tests' own files: the SDPs and album files
the tests use, tars like the updater's tests build, and the networks and
model archive the deep filter's test writers make (when python3-onnx is here).
An archive input starts with a byte whose low bit says "gzip this first"."""
import io
import os
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)


def write(out, target, name, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)


def tar_of(entries):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for entry in entries:
            info = tarfile.TarInfo(entry[0])
            kind = entry[1]
            if kind == "dir":
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)
            elif kind == "link":
                info.type = tarfile.SYMTYPE
                info.linkname = entry[2]
                tar.addfile(info)
            elif kind == "hard":
                info.type = tarfile.LNKTYPE
                info.linkname = entry[2]
                tar.addfile(info)
            else:
                data = entry[2].encode()
                info.size = len(data)
                info.mode = 0o755 if entry[0].endswith("kestu") else 0o644
                tar.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


# Signalling frames in protobuf's text form, encoded by protoc.
SIGNAL_JOIN = ('join { participant { sid: "PA_me" identity: "7" } '
               'other_participants { sid: "PA_a" identity: "11" tracks { sid: "TR_a" type: AUDIO source: MICROPHONE } '
               'tracks { sid: "TR_v" type: VIDEO source: SCREEN_SHARE width: 1280 height: 720 } } '
               'ice_servers { urls: "turn:127.0.0.1:3478" username: "u" credential: "c" } '
               'ping_interval: %d ping_timeout: %d }')
SIGNAL_FRAMES = [
    'update { participants { sid: "PA_b" identity: "12" tracks { sid: "TR_b" type: AUDIO source: MICROPHONE } } }',
    'update { participants { sid: "PA_a" identity: "11" state: DISCONNECTED } }',
    'speakers_changed { speakers { sid: "PA_b" level: 0.5 active: true } }',
    'mute { sid: "TR_b" muted: true }',
    'offer { type: "offer" sdp: "v=0\\r\\nm=audio 9 UDP/TLS/RTP/SAVPF 111\\r\\na=mid:0\\r\\n" id: 1 }',
    'trickle { candidateInit: "{\\"candidate\\":\\"candidate:1 1 udp 1 127.0.0.1 9 typ host\\",\\"sdpMid\\":\\"0\\"}" '
    'target: SUBSCRIBER }',
    'track_published { cid: "mic1" track { sid: "TR_me" type: AUDIO source: MICROPHONE } }',
    'leave { can_reconnect: true action: RECONNECT }',
]


def signal_frame(text, proto_dir):
    done = subprocess.run(["protoc", "--encode=livekit.SignalResponse", "-I", proto_dir,
                           os.path.join(proto_dir, "livekit_rtc.proto")],
                          input=text.encode(), capture_output=True, check=True)
    return len(done.stdout).to_bytes(2, "big") + done.stdout


def signal_seeds(out):
    proto_dir = os.path.join(os.path.dirname(TESTS), "proto", "livekit")
    try:
        join = signal_frame(SIGNAL_JOIN % (5, 15), proto_dir)
        write(out, "signal", "join.frames", join)
        write(out, "signal", "session.frames", join + b"".join(signal_frame(f, proto_dir) for f in SIGNAL_FRAMES))
    except (OSError, subprocess.CalledProcessError) as error:
        print("make_outside_seeds: protoc could not encode the signalling frames: %s" % error, file=sys.stderr)


def main(out):
    sdp = ("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10\r\n"
           "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\na=mid:1\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:97 H264/90000\r\n"
           "a=fmtp:97 profile-level-id=42e01f\r\na=fmtp:96 x-google-start-bitrate=800\r\n"
           "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\na=mid:2\r\na=rtpmap:111 OPUS/48000/2\r\n"
           "a=fmtp:111 stereo=0;useinbandfec=0\r\n")
    write(out, "sdp", "call.sdp", sdp.encode())
    write(out, "sdp", "lf.sdp", sdp.replace("\r\n", "\n").encode())

    write(out, "album", "full.qalbum",
          b'{"v":1,"id":"4242","title":"Night \\"Trains\\"\\n/\xc3\xa9","artist":"  The Quiet Hours ",'
          b'"year":1999,"tracks":3,"cover":77,"coverSize":12345}')
    write(out, "album", "bare.qalbum", b'{"v":1.0,"id":" 12 ","title":"A","extra":[1,{"x":null}],"year":-5}')
    write(out, "album", "pair.qalbum", b'{"v":1,"id":"9","title":"x\\uD83C\\uDF19y \xf0\x9f\x8c\x99"}')

    sha = "ab" * 32
    signature = "c" * 86 + "=="
    write(out, "manifest", "linux.json", ('{"linux":{"build":3000.7,"version":"v0.0.3.0_00","url":"https://h/a.tar.gz",'
                                          '"sha256":"%s","signature":"%s"}}' % (sha, signature)).encode())
    write(out, "manifest", "both.json", ('{"windows":{"build":1},"linux":{"build":2927,"version":"v9",'
                                         '"url":"https://h/a","sha256":"%s","signature":"%s"}}' % (sha, signature)).encode())

    theme = ('{"name":"%s","base":"glossy","main":4278190335,"accent":4289344341,"translucency":0.4,"radius":12,'
             '"pattern":"dots","texture":0.2,"po":0.3,"ps":1.0,"wd":0.1,"wb":0,"fxa":"snow"%s}')
    write(out, "theme", "v1.qtheme", ('{"qtheme":1,"theme":%s,"wallpaper":"cGlj"}' % (theme % ("Sea", ""))).encode())
    write(out, "theme", "v2.qtheme", ('{"qtheme":2,"theme":%s}' % (theme % ("  Night \u0007", ',"bg":"att:5:99"'))).encode())

    good = [("bin", "dir"), ("kestu", "file", "#!/bin/sh\n"), ("lib/libextra.so", "file", "new library"),
            ("current", "link", "lib/libextra.so"), ("again", "hard", "lib/libextra.so")]
    write(out, "update_archive", "good.tar", b"\x01" + tar_of(good))
    write(out, "update_archive", "links.tar", b"\x01" + tar_of(
        [("a/b", "dir"), ("a/b/up", "link", "../.."), ("a/s", "link", ".."), ("c", "link", "a/b/up/lib"),
         ("kestu", "file", "x")]))

    signal_seeds(out)

    with tempfile.TemporaryDirectory() as work:
        python = "/usr/bin/python3"
        try:
            subprocess.run([python, os.path.join(TESTS, "voice", "make_test_model.py"), work], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([python, os.path.join(TESTS, "voice", "make_df_test_model.py"), "model", work,
                            "0.5", "25", "1"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([python, os.path.join(TESTS, "voice", "make_df_test_model.py"), "hostile", work],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (OSError, subprocess.CalledProcessError):
            print("make_outside_seeds: no python3-onnx; the deep filter's corpora stay empty", file=sys.stderr)
            return
        for name in sorted(os.listdir(work)):
            path = os.path.join(work, name)
            with open(path, "rb") as f:
                data = f.read()
            if name.endswith(".onnx"):
                # Rank 3, sizes 1 x 2 x 3 (see deepFilterGraphInput).
                write(out, "df_graph", name, bytes([2, 0, 1, 2]) + data)
            elif name.endswith(".tar.gz"):
                write(out, "df_archive", name, b"\x00" + data)
                with tarfile.open(path) as tar:
                    raw = io.BytesIO()
                    with tarfile.open(fileobj=raw, mode="w") as copy:
                        for member in tar.getmembers():
                            copy.addfile(member, tar.extractfile(member) if member.isfile() else None)
                write(out, "df_archive", name[:-3], b"\x01" + raw.getvalue())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_outside_seeds.py DIR")
    main(sys.argv[1])
