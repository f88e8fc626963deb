namespace qel
{

// The Compression page, one of the main tabs of the page set.
void LoudnessGuiTab::layoutPageCompression()
{
    layoutPageWithVisualization (pageCompression, true);
}

} // namespace qel
