namespace qel
{

// The Theme page, one of the main tabs of the page set.
void LoudnessGuiTab::layoutPageTheme()
{
    layoutPageWithVisualization (pageTheme, false);
}

} // namespace qel
