/*
 * Builds one control per parameter id and binds it to the matching JUCE parameter. The toggle
 * buttons are made once in the constructor, while createIntControls can replace the combo boxes.
 * The three attach methods hand their controls to one shared template, which asks a mode function
 * what to do for each id. Controls and attachments share the id as array index, so an attachment
 * can be dropped and rebuilt without touching its control. An attachment refers to both its
 * control and its parameter, so it has to go before either of them does.
 */
namespace qel
{

namespace
{
    /** Attaching one kind: every attachment is rebuilt, then dropped again for "once". */
    template <typename Control, typename Attachment, size_t count, typename HasParameter, typename GetParameter>
    void attachAll (std::array<std::unique_ptr<Control>, count>& controls,
                    std::array<std::unique_ptr<Attachment>, count>& attachments,
                    const PluginGuiParameterComponents::ModeFunction& modeOf,
                    HasParameter hasParameter, GetParameter getParameter)
    {
        using Mode = PluginGuiParameterComponents::AttachmentMode;

        // Ids without a control or parameter are skipped, and getParameter runs only after
        // hasParameter said yes. That is why the lambdas passed in may dereference the processor
        // without a null check of their own.
        for (size_t i = 0; i < count; ++i)
        {
            // The old attachment goes first, even when the id is skipped below, so none stays
            // bound to the parameter of an earlier processor.
            attachments[i].reset();

            if (controls[i] == nullptr || ! hasParameter ((int) i))
                continue;

            // An empty mode function binds every control both ways.
            const auto mode = modeOf ? modeOf ((int) i) : Mode::attached;

            if (mode == Mode::none)
                continue;

            auto& parameter = getParameter ((int) i);
            // The JUCE attachment constructor already pushes the parameter's value into the
            // control, so the value stays there when the attachment is dropped for "once".
            attachments[i] = std::make_unique<Attachment> (parameter, *controls[i]);

            if (mode == Mode::once)
                attachments[i].reset();
            else
                attachments[i]->sendInitialUpdate();
        }
    }
}

PluginGuiParameterComponents::PluginGuiParameterComponents (juce::Component* parent)
{
    for (int i = 0; i < numBools; ++i)
    {
        auto button = std::make_unique<juce::ToggleButton> (juce::String::fromUTF8 (getBoolParamShortName (i)));
        button->setTooltip (juce::String::fromUTF8 (getBoolParamDescription (i)));
        button->changeWidthToFitText();

        // The parent only shows the button; ownership stays in boolControls.
        if (parent != nullptr)
            parent->addAndMakeVisible (*button);

        boolControls[(size_t) i] = std::move (button);
    }
}

PluginGuiParameterComponents::~PluginGuiParameterComponents()
{
    // The attachments unregister from their parameters here, so the processor must still exist
    // unless detachAll ran earlier.
    detachAll();
}

void PluginGuiParameterComponents::detachAll()
{
    for (auto& a : floatAttachments) a.reset();
    for (auto& a : intAttachments) a.reset();
    for (auto& a : boolAttachments) a.reset();
}

std::unique_ptr<juce::ComboBox> PluginGuiParameterComponents::createComboBox()
{
    auto box = std::make_unique<juce::ComboBox>();
    box->setScrollWheelEnabled (true);
    box->setEditableText (false);
    box->setJustificationType (juce::Justification::centredLeft);
    box->setTextWhenNothingSelected (TRANS ("default"));
    box->setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
    return box;
}

void PluginGuiParameterComponents::createIntControls (PluginAudioParameterState* processor, juce::Component* parent)
{
    for (int j = 0; j < numInts; ++j)
    {
        auto box = createComboBox();
        auto choices = getIntParamChoices (j);

        // Without a choice list the host range supplies the texts: a range of 0 to 3 gives "0",
        // "1", "2" and "3" with the ids 1 to 4.
        if (choices.choices.isEmpty() && processor != nullptr && processor->hasIntParameter (j))
        {
            const auto range = processor->getIntParameter (j).getRange();
            const auto start = range.getStart();
            const auto end = std::max (start, range.getEnd());

            for (auto v = start; v <= end; ++v)
                choices.choices.add (juce::String (v));
        }

        if (choices.textWhenNothingSelected.isNotEmpty())
            box->setTextWhenNothingSelected (choices.textWhenNothingSelected);

        // Ids start at 1 because a combo box uses 0 for "nothing selected". An empty choice is
        // left out but still uses up its id, so the choices after it keep theirs.
        for (int k = 0; k < choices.choices.size(); ++k)
            if (choices.choices[k].isNotEmpty())
                box->addItem (choices.choices[k], k + 1);

        if (! choices.choices.isEmpty())
            box->addSeparator();

        if (choices.highlight)
            box->getProperties().set ("highlight", true);

        box->setTooltip (juce::String::fromUTF8 (getIntParamDescription (j)));

        // The attachment still listens to the old box, so it must go before the box is replaced.
        // The new box stays unbound until attachComboBoxes runs.
        intAttachments[(size_t) j].reset();
        intControls[(size_t) j] = std::move (box);

        if (parent != nullptr)
            parent->addAndMakeVisible (*intControls[(size_t) j]);
    }
}

void PluginGuiParameterComponents::attachSliders (PluginAudioParameterState* processor, const ModeFunction& modeOf)
{
    attachAll (floatControls, floatAttachments, modeOf,
               [processor] (int i) { return processor != nullptr && processor->hasFloatParameter (i); },
               [processor] (int i) -> juce::RangedAudioParameter& { return processor->getFloatParameter (i); });
}

void PluginGuiParameterComponents::attachComboBoxes (PluginAudioParameterState* processor, const ModeFunction& modeOf)
{
    attachAll (intControls, intAttachments, modeOf,
               [processor] (int i) { return processor != nullptr && processor->hasIntParameter (i); },
               [processor] (int i) -> juce::RangedAudioParameter& { return processor->getIntParameter (i); });
}

void PluginGuiParameterComponents::attachButtons (PluginAudioParameterState* processor, const ModeFunction& modeOf)
{
    attachAll (boolControls, boolAttachments, modeOf,
               [processor] (int i) { return processor != nullptr && processor->hasBoolParameter (i); },
               [processor] (int i) -> juce::RangedAudioParameter& { return processor->getBoolParameter (i); });
}

} // namespace qel
