namespace qel
{

// The Visualization page, one of the main tabs of the page set.
void LoudnessGuiTab::layoutPageVisualization()
{
    layoutPageWithVisualization (pageVisualization, false);
}

} // namespace qel
