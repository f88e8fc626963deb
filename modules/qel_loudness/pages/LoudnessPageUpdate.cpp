namespace qel
{

// The Update page, one of the main tabs of the page set.
void LoudnessGuiTab::layoutPageUpdate()
{
    layoutPageWithoutVisualization (pageUpdate);
}

} // namespace qel
