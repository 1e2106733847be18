# cmake -DFILE=<name>.pb.cc -P ProtoFirstUse.cmake
# Takes out of a generated file the static object that registers its schema
# with protobuf's descriptor pool at every start. protobuf registers a file
# (and the files it imports) the first time one of its messages asks for its
# descriptor or reflection anyway; parsing and serialising need neither, and
# nothing of ours looks a type up in the pool by name. Registered at start,
# the wire schema costs each process about 9 million instructions before
# main: what a test process spends on its start, many times over a suite.
# A file without that line (another protobuf) is left as it is.
file(READ "${FILE}" text)
string(REGEX REPLACE
    "\n// Force running AddDescriptors\\(\\) at dynamic initialization time\\.\n[^\n]*AddDescriptorsRunner dynamic_init_dummy_[A-Za-z0-9_]+\\([^\n]*\\);\n"
    "\n" lazy "${text}")
if(NOT lazy STREQUAL text)
    file(WRITE "${FILE}" "${lazy}")
endif()
