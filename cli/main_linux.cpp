#include "norvuctl.h"

int main(int argc, char** argv) {
    return norvu::runNorvuctl({argv + (argc > 0 ? 1 : 0), argv + argc});
}
