namespace qel
{

// The Limiter page, one of the main tabs of the page set.
void LoudnessGuiTab::layoutPageLimiter()
{
    layoutPageWithVisualization (pageLimiter, false);
}

} // namespace qel
