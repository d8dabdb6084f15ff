/*
 * Turns the user's run choices into the two option sets handed on: conversion options for writing
 * documents, and settings for the hosted office application.
 */
#include "pressmark/app/run_choices.h"

namespace pressmark {

TConversionOptions ConversionOptionsFor(const TRunChoices& choices) {
    TConversionOptions options;
    options.Format = choices.Format;
    options.PaperIndex = choices.PaperIndex;
    options.CompressionIndex = choices.CompressionIndex;
    options.Destination = choices.Destination;
    options.Layout = choices.Layout;
    options.SlideBox = choices.SlideBox;
    options.Jpeg = choices.Jpeg;
    options.SearchableText = choices.SearchableText;
    // Otherwise the office would wait while each document is written.
    options.OverlapWriting = true;
    return options;
}

office::HostOfficeSettings OfficeSettingsFor(const TRunChoices& choices) {
    office::HostOfficeSettings settings;
    // The link policy enum value indexes LinkPolicyNames, and `at` throws std::out_of_range for a
    // value beyond the table.
    settings.links = std::string(LinkPolicyNames.at(static_cast<std::size_t>(choices.Links)));
    // Zero or a negative value leaves the default from HostOfficeSettings in place. The same holds
    // for the memory limit below.
    if (choices.DeckTimeout > 0) settings.deckTimeoutSeconds = choices.DeckTimeout;
    if (choices.OfficeMemory > 0) settings.memoryMiB = choices.OfficeMemory;
    settings.recycleDecks = choices.OfficeRecycle;
    settings.recycleMiB = choices.OfficeRecycleMemory;
    return settings;
}

}  // namespace pressmark
