namespace qel
{

// The About page, one of the main tabs of the page set.
void LoudnessGuiTab::layoutPageAbout()
{
    layoutPageWithoutVisualization (pageAbout);
}

} // namespace qel
