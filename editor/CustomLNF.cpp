/*
 * A look-and-feel for the plug-in editor that paints toggle buttons, slider value boxes and rotary
 * knobs in one fixed palette. The constructor sets stock colour IDs that JUCE's own drawing reads
 * (combo boxes, button text), while the three overrides paint directly from the constants below.
 * drawRotarySlider takes only its track colour from the slider's rotarySliderOutlineColourId;
 * every other knob colour comes from this file. Labels that do not sit inside a slider fall back
 * to LookAndFeel_V2's drawing.
 */
#include "PluginEditor.h"

#include "EditorFonts.h"

#include <cmath>

namespace
{
    const juce::Colour accent { 0xff00d2ff };
    const juce::Colour buttonOnFill { 0xff005fcc };
    const juce::Colour buttonOffFill { 0xff0b1420 };
    const juce::Colour buttonOffOutline { 0xff1b2b3a };
    const juce::Colour textBoxFill { 0xff03060c };
    const juce::Colour textBoxOutline { 0x2200d2ff };
    const juce::Colour unlitTick { 0xff172535 };
    const juce::Colour valueArcStart { 0xff003bff };
    const juce::Colour knobTop { 0xff203248 };
    const juce::Colour knobBottom { 0xff050a10 };
    const juce::Colour outerGlowRing { 0x2800d2ff };
    const juce::Colour pointerArcColour { 0x3500d2ff };
    const juce::Colour dotGlow { 0x4000d2ff };
    const juce::Colour shadowRing { 0x60000000 };
    const juce::Colour dotColour { 0xff7df9ff };

    constexpr float buttonCorner = 5.0f;
    constexpr float textBoxCorner = 4.0f;
    constexpr float textBoxFontScale = 0.7f;   // value text height relative to the box
    // With a 100 x 100 area this leaves a 76 x 76 square, so the knob radius r is 38.
    constexpr float knobMargin = 12.0f;        // free space around the knob inside its area
    constexpr int numTicks = 11;

    /** The point at angle a (0 up, clockwise, radians) and radius r around (cx, cy). */
    juce::Point<float> pointOnCircle (float cx, float cy, float r, float a) noexcept
    {
        // Shifts the angle by a quarter turn so 0 points up. Screen y grows downward, so rising
        // angles run clockwise, as in Path::addCentredArc. Example: a = 0 gives (cx, cy - r).
        const float theta = a - juce::MathConstants<float>::halfPi;
        return { cx + r * std::cos (theta), cy + r * std::sin (theta) };
    }

    void fillCircle (juce::Graphics& g, juce::Point<float> centre, float diameter)
    {
        g.fillEllipse (centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter);
    }
} // namespace

using Editor = VarnelFilterOruAudioProcessorEditor;

Editor::CustomLNF::CustomLNF()
{
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff060c14));
    // The slider's own outline colour ID is what drawRotarySlider reads for the track.
    setColour (juce::Slider::rotarySliderFillColourId, accent);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0d1928));
    setColour (juce::TextButton::buttonOnColourId, buttonOnFill);
    setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.6f));
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff0b1420));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff1b2b3a));
    setColour (juce::ComboBox::textColourId, juce::Colours::white.withAlpha (0.86f));
    setColour (juce::ComboBox::arrowColourId, accent);
}

Editor::CustomLNF::~CustomLNF() = default;

void Editor::CustomLNF::drawButtonBackground (juce::Graphics& g,
                                              juce::Button& button,
                                              const juce::Colour&,
                                              bool,
                                              bool)
{
    // Only the toggle state shows: no hover, pressed or disabled look.
    const auto bounds = button.getLocalBounds().toFloat();
    // Both fill and outline follow the toggle state alone, so a plain TextButton that never
    // toggles always draws in the off colours.
    const bool on = button.getToggleState();

    g.setColour (on ? buttonOnFill : buttonOffFill);
    g.fillRoundedRectangle (bounds, buttonCorner);

    g.setColour (on ? accent : buttonOffOutline);
    // Inset by half a pixel so the outline stroke, which is centred on the path, stays mostly
    // inside the component's bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f), buttonCorner, on ? 1.5f : 1.0f);
}

void Editor::CustomLNF::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Only labels whose parent is a Slider (the value text boxes) get the custom box. Every other
    // label keeps the stock look.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) == nullptr)
    {
        juce::LookAndFeel_V2::drawLabel (g, label);
        return;
    }

    // A slider's value box: its own colours and font are ignored so every knob reads alike.
    const auto bounds = label.getLocalBounds().toFloat();

    g.setColour (textBoxFill);
    g.fillRoundedRectangle (bounds, textBoxCorner);

    g.setColour (textBoxOutline);
    g.drawRoundedRectangle (bounds.reduced (0.5f), textBoxCorner, 1.0f);

    g.setColour (accent);
    // The text height is 0.7 of the box height. The font goes through makeEditorFont, so where
    // Consolas is missing a bold monospaced face is used instead.
    g.setFont (makeEditorFont ("Consolas", textBoxFontScale * bounds.getHeight(), juce::Font::bold));
    g.drawText (label.getText(), bounds, juce::Justification::centred, false);
}

void Editor::CustomLNF::drawRotarySlider (juce::Graphics& g,
                                          int x,
                                          int y,
                                          int width,
                                          int height,
                                          float sliderPosProportional,
                                          float rotaryStartAngle,
                                          float rotaryEndAngle,
                                          juce::Slider& slider)
{
    const float pos = sliderPosProportional;
    const float start = rotaryStartAngle;
    const float end = rotaryEndAngle;
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);

    // Clamped at zero, so an area narrower than 24 pixels gives r = 0 and a degenerate knob
    // instead of a negative radius.
    const float w = juce::jmax (0.0f, (float) width - 2.0f * knobMargin);
    const float h = juce::jmax (0.0f, (float) height - 2.0f * knobMargin);
    const float r = juce::jmin (w, h) / 2.0f;
    const float cx = (float) x + knobMargin + w / 2.0f;
    const float cy = (float) y + knobMargin + h / 2.0f;

    const float lineWidth = 0.08f * r;
    const float dotSize = 1.5f * lineWidth;
    // The track is pulled in by one dot size. For r = 38: lineWidth 3.04, dotSize 4.56, arcRadius
    // 33.44.
    const float arcRadius = r - dotSize;

    // Eleven ticks just outside the track; a tick is lit once the value has reached it.
    const float tickInner = arcRadius + 0.8f * lineWidth;
    const float tickOuter = tickInner + 0.07f * r;

    for (int i = 0; i < numTicks; ++i)
    {
        // t runs 0, 0.1 ... 1.0. The divisor 10 is numTicks - 1, so the last tick lands on the end
        // angle.
        const float t = (float) i / 10.0f;
        const float a = t * (end - start) + start;
        // Tick 0 is lit even at position 0. At pos 0.35, ticks 0 to 3 are lit.
        const bool lit = pos >= t;

        g.setColour (lit ? accent.withAlpha (0.85f) : unlitTick.withAlpha (0.4f));
        const auto p1 = pointOnCircle (cx, cy, tickInner, a);
        const auto p2 = pointOnCircle (cx, cy, tickOuter, a);
        g.drawLine (p1.x, p1.y, p2.x, p2.y, lit ? 1.5f : 1.0f);
    }

    const juce::PathStrokeType arcStroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, start, end, true);
    g.setColour (outline);
    g.strokePath (track, arcStroke);

    // A disabled knob (a ladder-only control with the clean core) keeps ticks and track only.
    if (! slider.isEnabled())
        return;

    // v is the value's angle, used for the value arc, the pointer glow and the dot.
    const float v = start + pos * (end - start);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, start, v, true);
    // A diagonal gradient across the arc's bounding square, from top-left to bottom-right.
    g.setGradientFill (juce::ColourGradient (valueArcStart, cx - arcRadius, cy - arcRadius, accent, cx + arcRadius, cy + arcRadius, false));
    g.strokePath (valueArc, arcStroke);

    // The body edge sits 0.6 lineWidth inside the track radius, just inside the inner edge of the
    // track stroke (half a lineWidth wide).
    const float k = arcRadius - 0.6f * lineWidth;
    const juce::Rectangle<float> body (cx - k, cy - k, 2.0f * k, 2.0f * k);

    g.setGradientFill (juce::ColourGradient (knobTop, cx, cy - k, knobBottom, cx, cy + k, false));
    g.fillEllipse (body);

    g.setColour (outerGlowRing);
    g.drawEllipse (body, 1.5f);

    g.setColour (shadowRing);
    g.drawEllipse (body.reduced (1.0f), 1.0f);

    // A short glow trailing the pointer, 1.2 rad behind to 0.2 rad ahead of it.
    juce::Path pointerArc;
    pointerArc.addCentredArc (cx, cy, k - 1.5f, k - 1.5f, 0.0f, v - 1.2f, v + 0.2f, true);
    g.setColour (pointerArcColour);
    g.strokePath (pointerArc, juce::PathStrokeType (1.5f));

    // The dot sits at 0.68 of the body radius along the value angle. Its three circles are drawn
    // largest first, so each smaller one paints over the last.
    const auto dot = pointOnCircle (cx, cy, 0.68f * k, v);
    g.setColour (dotGlow);
    fillCircle (g, dot, 1.6f * dotSize);
    g.setColour (dotColour);
    fillCircle (g, dot, dotSize);
    g.setColour (juce::Colours::white);
    fillCircle (g, dot, 0.5f * dotSize);
}
