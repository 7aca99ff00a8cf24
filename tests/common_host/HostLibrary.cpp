// The JUCE modules of the host library are compiled from the module sources that CMake
// adds to this target; this file only gives the library a translation unit of its own.
#include <juce_audio_processors/juce_audio_processors.h>
