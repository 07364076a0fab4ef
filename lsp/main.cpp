// cadenzor-lsp: the language server for scores, on standard input and output.

#include <cstring>
#include <iostream>

#include "lsp/ServerLoop.h"

namespace {

constexpr const char* kUsage =
    "Usage: cadenzor-lsp [--stdio]\n"
    "The language server for Cadenzor scores: editors start it and speak the\n"
    "language server protocol with it on standard input and output.\n"
    "\n"
    "Options:\n"
    "  --stdio     serve on standard input and output (the default)\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n";

// Prints and flushes; a write that fails (a full disk, a closed pipe) is exit 1.
int print(const char* text)
{
    std::cout << text << std::flush;
    return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            return print(kUsage);
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            return print("cadenzor-lsp " CADENZOR_VERSION "\n");
        }
        if (std::strcmp(argv[i], "--stdio") != 0) {
            std::cerr << "cadenzor-lsp: unknown option " << argv[i] << "\nTry 'cadenzor-lsp --help'.\n";
            return 1;
        }
    }
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);  // the reading thread must not flush the output that the loop writes
    return runServer(std::cin, std::cout);
}
