#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** Text the plug-in writes for others to keep, and text from outside it reads back: the
    host state, preset and bank files, parameter texts.

    Numbers. JUCE 7 writes a double through a std::ostream that takes the process's global
    C++ locale, so a host (or any plug-in beside this one) that sets a locale with a decimal
    comma turns 1512.8 into "1.512,8", which every reader, JUCE's own included, takes as
    1.512. The writers here produce exactly the text JUCE writes in the classic locale, from
    std::to_chars, which no locale reaches, so states and files stay byte for byte what they
    always were.

    XML. JUCE's parser trusts its input: it loops for ever on a processing instruction inside
    an element, recurses once per nesting level, reads files named in a document type
    declaration, expands unknown entities as markup and reads past the end of a character
    reference left open. Text from outside reaches it only through parseXml, which first
    walks the text the way the parser will and refuses anything the parser would mishandle. */
namespace StoredText
{
    //==============================================================================
    /** The value as juce::String (value, decimals) writes it in the classic locale: with
        1 .. 20 decimals in fixed notation, like %.*f (2 decimals: 6 reads 6.00); with 0, like
        %g (six significant digits, trailing zeros dropped, 1e-05 below 0.0001). */
    juce::String numberText (double value, int decimals);

    /** The value as XmlElement::setAttribute and the value tree write a double in the classic
        locale: whole numbers below 1e6 with one decimal (3.0), magnitudes from 1e6 up or at
        1e-5 and below in shortened scientific form (1.5e7, 1e-06), others with 16 significant
        digits, trailing zeros dropped (0.2800000011920929). Reading the text back
        and narrowing it to float gives the float that was written. Infinities are "inf" and
        "-inf", NaN is "nan" (or "-nan"), which JUCE's reader takes back as the same. */
    juce::String doubleText (double value);

    /** The text with every exponent of more than six significant digits ("1e4294967297") cut to
        999999: it reads as the same number (infinity or zero, far beyond the float range either
        way), but JUCE's number reader, which gathers the exponent in an int, no longer overflows
        on it. For text about to be read as a number. */
    juce::String withBoundedExponents (const juce::String& text);

    //==============================================================================
    /** What a caller accepts beyond well-formed XML. */
    struct XmlLimits
    {
        /** Elements nested deeper than this are refused (the parser recurses per level). */
        int maxDepth;

        /** More than this many '<', or this many '=', anywhere in the text are refused: a bound
            on elements and attributes for callers that walk them pairwise. 0: no bound. */
        int maxMarkup;
    };

    /** The document element of the text, or null when JUCE's parser would mishandle it or
        finds no element. Accepted: white space, comments and processing instructions before
        the document element; then elements with ASCII names and quoted attributes, text,
        comments and CDATA sections, every '&' opening one of XML's five named entities
        (letter case aside, as the parser reads them) or a character reference of a Unicode
        scalar value other than 0, closed by ';'. Refused besides: a document type or any
        other "<!" declaration, a processing instruction after the start of the document
        element, anything left open, and text beyond the limits. What follows the document
        element is not looked at, as the parser does not look at it. */
    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, const XmlLimits& limits);

    /** As parseXml, for the bytes of a file: UTF-8 with or without a byte-order mark, or
        UTF-16 with one, decoded as JUCE decodes file data and then made valid Unicode with
        wellFormedText, so that every name read from a file can be written again. */
    std::unique_ptr<juce::XmlElement> parseXmlData (const void* data, size_t numBytes, const XmlLimits& limits);

    /** The text as valid Unicode. JUCE decodes UTF-16 unit by unit, so a character beyond
        U+FFFF arrives as two surrogates, and its UTF-8 check lets surrogates and overlong forms
        through; such text is written back as character references that no XML reader takes,
        and into file names as bytes that are not UTF-8. A surrogate pair becomes the one
        character it stands for; every other character that is no Unicode scalar value in its
        shortest form becomes U+FFFD. The repair reads the bytes the string holds (up to its
        first zero byte), whatever JUCE decodes them as. Valid text comes back unchanged. */
    juce::String wellFormedText (const juce::String& text);

    //==============================================================================
    /** At most this many '<' and this many '=' in a state's text: bounds on its elements,
        their nesting and their attributes. A state has 12 and 20. */
    inline constexpr int maxStateMarkup = 1024;

    /** The XML tree inside a host state blob (JUCE's binary XML: "VC2!", the text length, the
        text, a zero), or null when the bytes hold none, read as JUCE's getXmlFromBinary reads
        it, through parseXml with maxStateMarkup, and refused besides when:
        - the text is not well-formed UTF-8 (the parser reads past the end of cut-short
          sequences and turns overlong ones into text that is no longer UTF-8);
        - an element names an attribute twice (the value in effect and the value saved next
          would differ), or names one "base64:..." (the value tree decodes its value into a
          block of whatever size the text claims).
        A state has none of these. */
    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);
} // namespace StoredText
