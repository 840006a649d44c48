// Writes a new file at the path it is given as the programs do, so a test
// can see the mode a fresh process gives it.
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"

#include <unistd.h>

// Ends without exit handlers: a sanitizer's leak check would read the
// /proc the test hides.
int main(int argc, char** argv) {
    if (argc != 2)
        ::_exit(2);
    auto made = platform::createBeside(argv[1]);
    if (!made)
        ::_exit(1);
    made->stream->write("new bytes");
    ::_exit(made->stream->close() && platform::renameFile(made->path, argv[1]) ? 0 : 1);
}
