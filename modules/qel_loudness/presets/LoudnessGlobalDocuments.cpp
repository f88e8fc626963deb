/*
 * Combines the embedded JSON documents with the versions a user has stored. load() passes each
 * stored text through mergeStoredDocument(), which adds factory records to the user's list, and
 * then fills the legacy id lists. withFactoryNames() notes which factory records a written
 * document has already seen, and the next merge uses that note to tell a deleted record from a new
 * one. mergeListTexts() reconciles two edited copies of one list against their common base. The
 * parsed embedded documents are shared by the whole process, so they are cloned before being
 * changed.
 */
#include <TervaneDocuments.h>

namespace qel
{

namespace
{
    const char* resourceName (LoudnessEmbeddedDocuments::Id id)
    {
        using Id = LoudnessEmbeddedDocuments::Id;
        switch (id)
        {
            case Id::presets:         return "presets_json";
            case Id::themes:          return "themes_json";
            case Id::shaders:         return "shaders_json";
            case Id::paramsMigration: return "paramsMigration_json";
            case Id::rangesSource:    return "rangesSource_json";
            case Id::rangesTarget:    return "rangesTarget_json";
            case Id::rangesVisual:    return "rangesVisual_json";
            case Id::rangesSpl:       return "rangesSpl_json";
        }
        return "";
    }

    // getParsed() casts 0 to 7 to ids and indexes its array by id, so this count has to grow with
    // the list of ids.
    constexpr int numDocuments = 8;

    /** Embedded lists are parsed once; the stored ones are checked like any outside text. */
    juce::var parseStored (const juce::String& text)
    {
        // Void stands for "nothing stored" and is what the merge tests for.
        if (text.isEmpty())
            return {};
        return PluginJson::parse (text);
    }

    juce::String recordKey (const juce::var& record)
    {
        // Two records match only if their one-line JSON text is identical, so changing a single
        // property makes an edited record look like one removal plus one addition.
        return juce::JSON::toString (record, true, 15);
    }

    juce::String nameOf (const juce::var& record)
    {
        return record.isObject() ? record.getProperty ("name", juce::var()).toString() : juce::String();
    }

    /** The non-empty names of the records of a list, in order. */
    juce::StringArray namesOf (const juce::var& list)
    {
        juce::StringArray names;
        // Anything that is not a list yields no names rather than an error.
        if (auto* array = list.getArray())
            for (const auto& record : *array)
                if (const auto name = nameOf (record); name.isNotEmpty())
                    names.add (name);
        return names;
    }

    /** The parsed embedded document whose text is text; void when it is none of them. */
    const juce::var* findEmbedded (const juce::String& text)
    {
        using Id = LoudnessEmbeddedDocuments::Id;
        // The match is on the complete text. The range documents are not among the candidates, and
        // the pointer leads to shared data that callers must not modify.
        for (auto id : { Id::presets, Id::themes, Id::shaders, Id::paramsMigration })
            if (LoudnessEmbeddedDocuments::getText (id) == text)
                return &LoudnessEmbeddedDocuments::getParsed (id);
        return nullptr;
    }

    juce::var namesArray (const juce::StringArray& names)
    {
        juce::Array<juce::var> array;
        for (const auto& name : names)
            array.add (name);
        return array;
    }
}

juce::String LoudnessEmbeddedDocuments::getText (Id id)
{
    int size = 0;
    const char* data = TervaneDocuments::getNamedResource (resourceName (id), size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::String::fromUTF8 (data, size);
}

const juce::var& LoudnessEmbeddedDocuments::getParsed (Id id)
{
    // The first call parses all eight documents. Later calls only index the array, and the
    // references stay valid for the life of the process.
    static const std::array<juce::var, numDocuments> parsed = []
    {
        std::array<juce::var, numDocuments> values;
        for (int i = 0; i < numDocuments; ++i)
            values[(size_t) i] = PluginJson::parse (getText ((Id) i));
        return values;
    }();

    return parsed[(size_t) id];
}

//==============================================================================
LoudnessGlobalDocuments::LoudnessGlobalDocuments()
{
    using Id = LoudnessEmbeddedDocuments::Id;
    // These texts are the defaults that load() hands to the merge, and findEmbedded() recognises
    // them by content, so they are kept unaltered.
    presetsText = LoudnessEmbeddedDocuments::getText (Id::presets);
    themesText = LoudnessEmbeddedDocuments::getText (Id::themes);
    shadersText = LoudnessEmbeddedDocuments::getText (Id::shaders);
    migrationText = LoudnessEmbeddedDocuments::getText (Id::paramsMigration);

    const auto& parsedPresets = LoudnessEmbeddedDocuments::getParsed (Id::presets);
    if (parsedPresets.isObject())
        factoryDefaultPresetName = parsedPresets.getProperty ("factoryDefaultPreset", juce::var()).toString();
}

LoudnessGlobalDocuments& getLoudnessGlobalDocuments()
{
    static LoudnessGlobalDocuments documents;
    return documents;
}

// Without a default text, or if the default cannot be read, the stored document is returned alone.
// With nothing stored, or with lists that do not fit together, the factory document wins.
// Otherwise the two lists are merged by record name.
juce::var LoudnessGlobalDocuments::mergeStoredDocument (juce::PropertySet& set, const juce::String& key, const juce::String& defaultText)
{
    juce::var stored = parseStored (set.getValue (key, {}));

    if (defaultText.isEmpty())
        return stored;

    // The embedded texts are parsed once per process; each load works on a copy.
    const auto* embedded = findEmbedded (defaultText);
    // JUCE objects are shared by reference, so returning the embedded document without clone()
    // would let a later change reach every other user of it.
    juce::var factory = embedded != nullptr ? embedded->clone() : PluginJson::parse (defaultText);

    if (factory.isVoid())
        return stored;

    const juce::Identifier k (key);

    if (! stored.isVoid() && factory.isObject())
    {
        const auto a = factory.getProperty (k, juce::var());

        // A stored value may lack the outer object: a bare [r1] under the key "presets" becomes
        // {"presets": [r1]}. The second case does the same when the factory holds an object under
        // the key.
        if ((a.isArray() && stored.isArray()) || (a.isObject() && stored.isObject() && ! stored.hasProperty (k)))
        {
            auto* wrapper = new juce::DynamicObject();
            wrapper->setProperty (k, stored);
            stored = juce::var (wrapper);
        }
    }

    if (stored.isObject() && factory.isObject())
    {
        const auto factoryList = factory.getProperty (k, juce::var());
        const auto storedList = stored.getProperty (k, juce::var());

        // A document with an object instead of a list under its key ends here, so its factory
        // version is used.
        if (! factoryList.isArray() || ! storedList.isArray())
            return factory;

        const auto knownFactoryNames = stored.getProperty (factoryNamesKey, juce::var());

        // Example: the factory has A, B and C, the known names are A and B, and the user stored A
        // and X. B is known but absent, so it was deleted and stays out. C is unknown and joins,
        // giving A, X, C.
        if (knownFactoryNames.isArray())
        {
            // The list as the user left it; only factory records added since it was written join it.
            juce::Array<juce::var> kept (*storedList.getArray());
            const auto storedNames = namesOf (storedList);
            juce::StringArray known;
            for (const auto& name : *knownFactoryNames.getArray())
                known.add (name.toString());

            // A factory record without a name is skipped because it could not be tracked, and a
            // stored record of the same name takes precedence over a new factory one.
            for (const auto& record : *factoryList.getArray())
                if (const auto name = nameOf (record); name.isNotEmpty() && ! known.contains (name) && ! storedNames.contains (name))
                    kept.add (record);

            stored.getDynamicObject()->setProperty (k, kept);
            return stored;
        }

        // Without a list of known names, a deleted factory record cannot be told from a new one,
        // so all factory records are taken, in their factory form and ahead of the user's.
        juce::Array<juce::var> merged;
        juce::StringArray factoryNames;

        for (const auto& record : *factoryList.getArray())
        {
            merged.add (record);
            const auto name = record.getProperty ("name", juce::var()).toString();
            if (name.isNotEmpty())
                factoryNames.add (name);
        }

        for (const auto& record : *storedList.getArray())
        {
            if (! record.isObject())
                continue;

            const auto name = record.getProperty ("name", juce::var()).toString();

            // Only records marked "user" whose name is not a factory name survive. A stored record
            // that shares a factory name gives way to the factory version.
            if (! factoryNames.contains (name) && (bool) record.getProperty ("user", false))
                merged.add (record);
        }

        if (auto* object = stored.getDynamicObject())
            object->setProperty (k, merged);

        return stored;
    }

    // This is the usual result when nothing is stored yet.
    return factory;
}

juce::var LoudnessGlobalDocuments::withFactoryNames (const juce::var& document, const juce::String& key, const juce::String& factoryText)
{
    // Void stays void, so an absent document is not turned into one that holds nothing but names.
    if (document.isVoid())
        return document;

    const juce::Identifier k (key);
    juce::var written;

    if (auto* object = document.getDynamicObject())
    {
        // The top level is copied so that the caller's document does not gain the extra property.
        // Nested values remain shared and are only read here.
        written = juce::var (new juce::DynamicObject (*object));
    }
    else
    {
        written = juce::var (new juce::DynamicObject());
        written.getDynamicObject()->setProperty (k, document);
    }

    const auto* embedded = findEmbedded (factoryText);
    const auto factory = embedded != nullptr ? *embedded : PluginJson::parse (factoryText);
    // The names are those of the current factory list, not of the document, so a factory record
    // the user deleted counts as known. The document should already be merged with this factory
    // text; otherwise new records would be marked as known without ever having joined.
    written.getDynamicObject()->setProperty (factoryNamesKey, namesArray (namesOf (factory.getProperty (k, juce::var()))));
    return written;
}

void LoudnessGlobalDocuments::load (juce::PropertySet& set)
{
    // There is no factory text for this one, so it is void until something has been stored.
    defaultPreset = mergeStoredDocument (set, "defaultPreset", {});
    presets = mergeStoredDocument (set, "presets", presetsText);
    themes = mergeStoredDocument (set, "themes", themesText);
    shaders = mergeStoredDocument (set, "shaders", shadersText);
    paramsMigration = mergeStoredDocument (set, "paramsMigration", migrationText);

    // The legacy lists come out of the merged migration document, which therefore has to be loaded
    // first.
    const auto lists = paramsMigration.getProperty ("paramsMigration", juce::var());

    auto fill = [&lists] (juce::StringArray& target, const char* name)
    {
        // Clearing first lets load() run repeatedly without duplicating ids, and leaves the list
        // empty when the document has no such entry.
        target.clear();
        const auto list = lists.getProperty (name, juce::var());
        if (auto* array = list.getArray())
            for (const auto& item : *array)
                target.add (item.toString());
    };

    fill (legacyIntIds, "parametersInt");
    fill (legacyFloatIds, "parametersFloat");
    fill (legacyBoolIds, "parametersBool");
}

// Accepts both shapes, a bare list or an object holding the list under key. The array is a copy,
// but its records still refer to the same objects.
juce::Array<juce::var> LoudnessGlobalDocuments::getList (const juce::var& document, const juce::String& key)
{
    if (auto* array = document.getArray())
        return *array;

    if (auto* array = document.getProperty (juce::Identifier (key), juce::var()).getArray())
        return *array;

    return {};
}

// Applies the changes from base to mine onto theirs. With base A, B, mine A, B2, C (B2 being B
// edited under the same name) and theirs A, B, D, the result is A, B2, D, C.
juce::String LoudnessGlobalDocuments::mergeListTexts (const juce::String& key, const juce::String& base,
                                                      const juce::String& mine, const juce::String& theirs)
{
    if (theirs == base)
        return mine;

    const auto baseDoc = parseStored (base);
    const auto mineDoc = parseStored (mine);
    const auto theirsDoc = parseStored (theirs);
    const juce::Identifier k (key);

    auto isListDocument = [&k] (const juce::var& doc)
    {
        return doc.isArray() || doc.getProperty (k, juce::var()).isArray();
    };

    // If either side is not a list document there is nothing to merge onto, and mine is kept
    // whole.
    if (! isListDocument (mineDoc) || ! isListDocument (theirsDoc))
        return mine;

    const auto baseList = getList (baseDoc, key);
    const auto mineList = getList (mineDoc, key);
    auto result = getList (theirsDoc, key);

    // Each key list runs parallel to its record list. A change to result needs the same change in
    // resultKeys, or later lookups hit the wrong record.
    juce::StringArray baseKeys, mineKeys, resultKeys;
    for (const auto& r : baseList) baseKeys.add (recordKey (r));
    for (const auto& r : mineList) mineKeys.add (recordKey (r));
    for (const auto& r : result) resultKeys.add (recordKey (r));

    // Records this process removed (multiset difference base - mine) and added (mine - base).
    juce::StringArray unmatchedMine (mineKeys);
    juce::Array<juce::var> removed;
    juce::StringArray removedKeys;
    for (int i = 0; i < baseKeys.size(); ++i)
    {
        const int at = unmatchedMine.indexOf (baseKeys[i]);
        // A matched entry is blanked so it cannot match twice: base X, X against mine X leaves one
        // X as removed.
        if (at >= 0)
            unmatchedMine.set (at, {});
        else
        {
            removed.add (baseList[i]);
            removedKeys.add (baseKeys[i]);
        }
    }

    juce::StringArray unmatchedBase (baseKeys);
    juce::Array<juce::var> added;
    for (int i = 0; i < mineKeys.size(); ++i)
    {
        const int at = unmatchedBase.indexOf (mineKeys[i]);
        // The marker cannot equal a record key, because JSON text escapes control characters.
        if (at >= 0)
            unmatchedBase.set (at, "\x01");
        else
            added.add (mineList[i]);
    }

    // Removals first, remembering where a removed record stood for an edited version of it.
    std::map<juce::String, int> slotByName;
    for (int i = 0; i < removed.size(); ++i)
    {
        const int at = resultKeys.indexOf (removedKeys[i]);
        // The other side has already removed or edited this record. If both sides edited it, no
        // slot is noted, so my version is appended and theirs stays.
        if (at < 0)
            continue;

        const auto name = removed[i].getProperty ("name", juce::var()).toString();
        // The record is blanked instead of erased, since erasing would shift the positions kept in
        // slotByName.
        result.set (at, juce::var());
        resultKeys.set (at, "\x02");
        // The first position wins when several removed records share a name; nameless ones share
        // the empty name.
        if (slotByName.find (name) == slotByName.end())
            slotByName[name] = at;
    }

    for (const auto& record : added)
    {
        const auto name = record.getProperty ("name", juce::var()).toString();
        auto slot = slotByName.find (name);

        if (slot != slotByName.end())
        {
            result.set (slot->second, record);
            resultKeys.set (slot->second, recordKey (record));
            // A slot is used once, so a second added record of the same name goes to the end.
            slotByName.erase (slot);
        }
        else
        {
            result.add (record);
            resultKeys.add (recordKey (record));
        }
    }

    juce::Array<juce::var> cleaned;
    // Blanked slots can be dropped only now that no stored position is needed any more.
    for (int i = 0; i < result.size(); ++i)
        if (resultKeys[i] != "\x02")
            cleaned.add (result[i]);

    // Starting from a clone of theirs keeps its other properties; a bare list gets a new object
    // around it.
    juce::var document = theirsDoc.isArray() ? juce::var() : theirsDoc.clone();
    if (! document.isObject())
        document = juce::var (new juce::DynamicObject());

    document.getDynamicObject()->setProperty (k, cleaned);

    // My factory names replace theirs when present; otherwise theirs remain from the clone.
    const auto mineNames = mineDoc.getProperty (factoryNamesKey, juce::var());
    if (mineNames.isArray())
        document.getDynamicObject()->setProperty (factoryNamesKey, mineNames);

    return PluginJson::toText (document);
}

} // namespace qel
