namespace qel
{

// The Settings page, one of the main tabs of the page set.
void LoudnessGuiTab::layoutPageSettings()
{
    layoutPageWithVisualization (pageSettings, false);
}

} // namespace qel
