#include <iostream>
#include <string>

// The `corvane` command: runs Corvane on a simulated Mac. It grows with every subsystem; until
// the simulated Mac lands, `demo` says what is built so far.
int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "demo";
    if (command == "demo") {
        std::cout << "Corvane on a simulated Mac\n"
                  << "Built so far: the runtime with virtual time, user defaults. The simulated Mac,\n"
                  << "the UI stand-in and Corvane's subsystems are on their way.\n";
        return 0;
    }
    if (command == "--help" || command == "help") {
        std::cout << "usage: corvane demo | shell | run FILE...\n";
        return 0;
    }
    std::cerr << "corvane: '" << command << "' is not available yet\n";
    return 2;
}
