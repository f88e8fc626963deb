namespace qel
{

// The Loudness page, one of the main tabs of the page set.
void LoudnessGuiTab::layoutPageLoudness()
{
    layoutPageWithVisualization (pageLoudness, false);
}

} // namespace qel
