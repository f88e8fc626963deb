/*
 * Assembles a popup of five choice submenus from the engine's current parameter values. show()
 * calls build() and passes the result on to the page set, so each opening reads the loudness type
 * and the optimisation state afresh.
 */
namespace qel
{

bool LoudnessDynamicsMenu::isContourChoiceEnabled (int loudnessType, int optimizationState) noexcept
{
    // Type 5 in state 2 is enabled; type 3 is not, nor is type 5 once the state reaches 3.
    constexpr int windowedTypes[] { 0, 1, 5, 6, 10, 11 };
    return optimizationState < 3 && std::find (std::begin (windowedTypes), std::end (windowedTypes), loudnessType) != std::end (windowedTypes);
}

juce::PopupMenu LoudnessDynamicsMenu::build (LoudnessGuiStandard& pageSet)
{
    juce::PopupMenu menu;
    auto* engine = pageSet.engine;
    if (engine == nullptr)
        return menu;

    const auto& ids = menuParams();
    using Items = LoudnessMenuItems;
    // Read once per build and used for the contour submenu alone; the other four are passed true.
    const bool contourEnabled = isContourChoiceEnabled (engine->getInt (ids.ints.loudnessTypeV2), engine->getOptimizationState());

    menu.addSubMenu ("Dynamics type", Items::makeChoiceMenu (pageSet, ids.ints.dynamicsType, true));
    menu.addSubMenu ("Ballistics type", Items::makeChoiceMenu (pageSet, ids.ints.ballisticsType, true));
    menu.addSubMenu ("IIR contour type", Items::makeChoiceMenu (pageSet, ids.ints.IIRContourTypeV2, contourEnabled));
    menu.addSubMenu ("Low level type", Items::makeChoiceMenu (pageSet, ids.ints.lowLevelTypeV3, true));
    menu.addSubMenu ("Limiter mode", Items::makeChoiceMenu (pageSet, ids.ints.limiterMode, true));
    return menu;
}

void LoudnessDynamicsMenu::show (LoudnessGuiStandard& pageSet, juce::Component* anchor)
{
    auto menu = build (pageSet);
    pageSet.showPopupMenu (menu, anchor);
}

} // namespace qel
