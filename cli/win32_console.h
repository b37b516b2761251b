// talvora-cli on Windows: the arguments as UTF-8 (the paths the file service takes), whatever
// the console's code page, and standard input and output without text-mode line-end changes
// for the filter.
#pragma once

namespace talvora {

// Replaces argv by the command line's arguments in UTF-8.
void useUtf8Arguments(int& argc, char**& argv);

// Standard input and output carry bytes as they are.
void useBinaryStandardStreams();

// Whether standard input and output stand for something: asked before ensureStandardDescriptors
// opens the null device on a missing one, since the filter's input and output are its data.
struct StandardHandles {
    bool input = true;
    bool output = true;
};
StandardHandles usableStandardHandles();

}  // namespace talvora
