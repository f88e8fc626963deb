/*
 * Lays out a page of two centred text rows, an image row and a links row, built from nested flex
 * boxes taken from a pool. setupAboutImages creates the image components and has to run before
 * layoutPageAbout for them to appear, because the layout places just those that exist. The layout
 * takes two passes: the outer column is laid out first, then the group's content is fitted inside
 * the bounds the group has after that.
 */
#include <QelImageData.h>

namespace qel
{

namespace
{
    constexpr const char* copyrightNotice = "Copyright (c) QEL Software. All rights reserved.";

    juce::Image decodeEmbeddedImage (const char* data, int size)
    {
        // A negative size becomes 0 before the cast, since -1 cast to size_t would be a huge
        // length. Data that cannot be decoded gives a null image.
        return juce::ImageFileFormat::loadFrom (data, (size_t) std::max (0, size));
    }

    bool runsAsVstPlugin (const LoudnessAudioProcessor& processor)
    {
        return processor.wrapperType == juce::AudioProcessor::wrapperType_VST
               || processor.wrapperType == juce::AudioProcessor::wrapperType_VST3;
    }

    /** A compatibility badge for the host that runs the product, when there is one to show: the
        VST badge in a VST or VST3 host. The ASIO badge belongs to Windows' standalone program; on
        this platform there is no ASIO, so the standalone shows none. */
    bool showsVstBadge (const LoudnessAudioProcessor& processor) { return runsAsVstPlugin (processor); }
}

// The About page, one of the main tabs of the page set: the product's name and version, the
// copyright notice, the logo beside the host's badge, and the two web links.
void LoudnessGuiTab::setupAboutImages()
{
    auto& page = getPageSet();
    const auto makeImage = [&page] (const char* data, int size)
    {
        auto component = std::make_unique<juce::ImageComponent>();
        component->setImage (decodeEmbeddedImage (data, size), juce::RectanglePlacement::xMid);
        component->setAlpha (0.6f);
        // Clicks pass through the image to whatever lies behind it.
        component->setInterceptsMouseClicks (false, false);
        page.addAndMakeVisible (*component);
        return component;
    };

    logoComponent = makeImage (QelImageData::logo_png, QelImageData::logo_pngSize);
    // Both badges are dropped first, so a repeated call leaves no badge from an earlier one.
    // Destroying a component also removes it from its parent.
    vstBadgeComponent.reset();
    asioBadgeComponent.reset();

    if (showsVstBadge (page.getProcessor()))
        vstBadgeComponent = makeImage (QelImageData::vstBadge_png, QelImageData::vstBadge_pngSize);
}

// Does nothing until setupAboutImages has made the component; after that, each layout of the page
// decodes the logo again.
void LoudnessGuiTab::reloadLogoImage()
{
    if (logoComponent != nullptr)
        logoComponent->setImage (decodeEmbeddedImage (QelImageData::logo_png, QelImageData::logo_pngSize), juce::RectanglePlacement::xMid);
}

void LoudnessGuiTab::layoutPageAbout()
{
    pageCode = pageAbout;
    auto& page = getPageSet();
    reloadLogoImage();

    auto& column = getPageTop (false);
    auto& group = page.getGroup ("About", "");
    group.setVisible (true);
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "About")).withFlex (1.0f).withMargin (groupMargin));
    column.performLayout (page.getLocalBounds().toFloat());

    // The content is inset by 8 at the left and right and starts 16 below the top: a group of 400
    // by 300 at (0, 0) gives an area at (8, 16) of 384 by 284. The lower limit of 0 keeps a very
    // small group from giving a negative size.
    const auto area = group.getBounds().toFloat();
    getGroupAbout().performLayout (juce::Rectangle<float> (area.getX() + 8.0f, area.getY() + 16.0f, std::max (0.0f, area.getWidth() - 16.0f),
                                                           std::max (0.0f, area.getHeight() - 16.0f)));

    if (auto* visualization = page.getVisualization())
        visualization->setViewArea ({});
}

juce::FlexBox& LoudnessGuiTab::getGroupAbout()
{
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    const auto fixed = [&] (float height) { column.items.add (juce::FlexItem().withHeight (height).withMargin (groupMargin)); };
    const auto flexible = [&] { column.items.add (juce::FlexItem().withFlex (1.0f).withMargin (groupMargin)); };

    // The fixed heights add up to 290 before margins. Height beyond that and the margins is split
    // equally between the two flexible spacers, above and below the images.
    fixed (8.0f);
    column.items.add (juce::FlexItem (getRowAboutDescription()).withHeight (22.0f).withMargin (groupMargin));
    column.items.add (juce::FlexItem (getRowAboutCopyright()).withHeight (22.0f).withMargin (groupMargin));
    flexible();
    column.items.add (juce::FlexItem (getRowAboutImages()).withHeight (200.0f).withMargin (groupMargin));
    flexible();
    fixed (8.0f);
    column.items.add (juce::FlexItem (getRowLinks()).withHeight (22.0f).withMargin (groupMargin));
    fixed (8.0f);
    return column;
}

namespace
{
    // The two spacers grow equally, which centres the label: in a row 600 wide, the 400 of the
    // label leave 100 on each side.
    juce::FlexBox& centredLabelRow (FlexBoxPool& pool, juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);

        auto& row = pool.acquire (juce::FlexBox::Direction::row);
        row.items.add (juce::FlexItem().withFlex (1.0f));
        row.items.add (juce::FlexItem (label).withWidth (400.0f).withHeight (22.0f));
        row.items.add (juce::FlexItem().withFlex (1.0f));
        return row;
    }
}

juce::FlexBox& LoudnessGuiTab::getRowAboutDescription()
{
    return centredLabelRow (flexBoxPool, getPageSet().getLabel ("About:Description", ""), getProductTitle());
}

juce::FlexBox& LoudnessGuiTab::getRowAboutCopyright()
{
    return centredLabelRow (flexBoxPool, getPageSet().getLabel ("About:Copyright", ""), copyrightNotice);
}

juce::FlexBox& LoudnessGuiTab::getRowAboutImages()
{
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    const auto item = [this] (juce::FlexItem i) { return i.withHeight (200.0f).withMargin (groupMargin); };

    row.items.add (item (juce::FlexItem().withFlex (1.0f)));
    if (logoComponent != nullptr)
        row.items.add (item (juce::FlexItem (*logoComponent).withFlex (1.0f)));

    // At most one badge is placed, the VST one first. With a badge, the spacers, logo and badge
    // are four equal shares beside the gap of 10, so 410 units without margins give 100 each;
    // without one, the logo takes the middle third.
    if (auto* badge = vstBadgeComponent != nullptr ? vstBadgeComponent.get() : asioBadgeComponent.get())
    {
        row.items.add (item (juce::FlexItem().withWidth (10.0f)));
        row.items.add (item (juce::FlexItem (*badge).withFlex (1.0f)));
    }

    row.items.add (item (juce::FlexItem().withFlex (1.0f)));
    return row;
}

} // namespace qel
