#include "FilterGraph.h"

FilterGraph::~FilterGraph() = default;

void FilterGraph::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff040910));
}
