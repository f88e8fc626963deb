/*
 * Turns one text button into a control with the states learn, lock and reset, derived from a learn
 * flag and a correction value in the parameter store. The sync method shows the current state and
 * installs a click handler, which changes one parameter and then calls sync again. A parameter
 * changed elsewhere shows on the button only after another sync. The handler keeps a reference to
 * the store, so the store must outlive the button's use of it.
 */
namespace qel
{

const char* LoudnessCompensationAction::getText (State s) noexcept
{
    switch (s)
    {
        case State::lock: return "Lock";
        case State::reset: return "Reset";
        case State::learn: break;
    }
    return "Learn";
}

const char* LoudnessCompensationAction::getTooltip (State s) noexcept
{
    switch (s)
    {
        case State::lock: return "Lock and store the current learned Compressor compensation";
        case State::reset: return "Reset stored Compressor compensation to 0.00 dB";
        case State::learn: break;
    }
    return "Start learning Compressor compensation from the selected output measurement mode";
}

juce::String LoudnessCompensationAction::formatCorrection (double decibels)
{
    // Non-finite values become 0.00, so "nan" or "inf" does not reach the text.
    if (isZero (decibels) || ! std::isfinite (decibels))
        decibels = 0.0;
    return juce::String (decibels, 2);
}

double LoudnessCompensationAction::parseCorrection (const juce::String& text)
{
    // Dropping other characters removes a unit, and a comma counts as the decimal point: "-1,5 dB"
    // becomes "-1.5". Text without a digit, such as "-", gives 0.
    const auto kept = text.retainCharacters ("0123456789.,-").replaceCharacter (',', '.');
    if (! kept.containsAnyOf ("0123456789"))
        return 0.0;
    const double v = kept.getDoubleValue();
    return std::isfinite (v) ? v : 0.0;
}

void LoudnessCompensationAction::sync (juce::TextButton& button, PluginParams& store, int learnId, int correctionId)
{
    button.setClickingTogglesState (false);
    const auto state = getState (store.getBool (learnId), store.getFloat (correctionId));
    button.setButtonText (getText (state));
    button.setTooltip (getTooltip (state));
    button.getProperties().set ("levelerCompensationAction", true);
    button.getProperties().set ("levelerCompensationActionActive", state != State::learn);

    // The handler reads the state at click time, so one handler serves every state. It is set
    // only when it would change: replacing it from inside its own call would destroy the running
    // handler.
    const auto binding = juce::String::toHexString ((juce::pointer_sized_int) &store) + ":" + juce::String (learnId) + ":" + juce::String (correctionId);
    // The binding names the store and both ids, so a button moved to another parameter pair gets a
    // new handler. The sync call at the end of the handler finds its own binding and returns here.
    if (button.onClick != nullptr && button.getProperties()["compensationActionBinding"].toString() == binding)
        return;
    button.getProperties().set ("compensationActionBinding", binding);
    button.onClick = [&button, &store, learnId, correctionId]
    {
        switch (getState (store.getBool (learnId), store.getFloat (correctionId)))
        {
            case State::learn: store.setBool (learnId, true); break;
            case State::lock: store.setBool (learnId, false); break;
            case State::reset: store.setFloat (correctionId, 0.0f); break;
        }
        sync (button, store, learnId, correctionId);
    };
}

} // namespace qel
