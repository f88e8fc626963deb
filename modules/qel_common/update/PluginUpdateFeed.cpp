namespace qel
{

UpdateFeed parseUpdateFeed (const juce::String& manifestText)
{
    UpdateFeed feed;
    const auto root = PluginJson::parse (manifestText);

    if (root.getDynamicObject() == nullptr)
    {
        feed.error = "The update service returned invalid data.";
        return feed;
    }

    const auto projects = root.getProperty ("projects", {});

    if (! projects.isArray())
    {
        feed.error = "The update service did not return a product list.";
        return feed;
    }

    for (const auto& element : *projects.getArray())
    {
        const auto name = element.getProperty ("name", {});
        const auto version = element.getProperty ("version", {});
        const auto download = element.getProperty ("download", {});

        if (name.isString() && version.isString() && download.isString())
            feed.entries.push_back ({ name.toString().toStdString(), version.toString().toStdString(), download.toString().toStdString() });
    }

    return feed;
}

} // namespace qel
