#pragma once
// The words of PDF documents as pdftotext reads them, and how many of one
// document's words another repeats in the same order: what the text layer
// tests compare between our documents and the office's own PDF export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pressmark/testsupport/run_program.h"

namespace pressmark::text_test {

namespace fs = std::filesystem;

struct Word {
    std::string text;
    int page;
    double xMin, yMin, xMax, yMax;
};

inline std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// pdftotext -bbox of a whole document: its words in reading order.
inline std::vector<Word> WordsOf(const fs::path& pdf) {
    const fs::path html = pdf.string() + ".html";
    EXPECT_EQ(testing::RunProgram({"pdftotext", "-q", "-bbox", pdf, html}).status, 0);
    const std::string text = ReadAll(html);
    static const std::regex token(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<Word> words;
    int page = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), token); it != std::sregex_iterator(); ++it) {
        if ((*it)[5].length() == 0 && it->str().starts_with("<page")) {
            ++page;
            continue;
        }
        words.push_back(
            {(*it)[5], page, std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return words;
}

// The words pdftotext reads from the whole document, as a user copying the
// text gets them: split at white space, each with its page.
inline std::vector<Word> TextWordsOf(const fs::path& pdf) {
    const auto run = testing::RunProgram({"pdftotext", "-q", pdf, "-"}, testing::Stderr::Merge);
    std::vector<Word> words;
    int page = 1;
    std::string current;
    const auto flush = [&] {
        if (!current.empty()) words.push_back({current, page, 0, 0, 0, 0});
        current.clear();
    };
    for (const char c : run.output) {
        if (c == '\f') {
            flush();
            ++page;
        } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    return words;
}

// The pairs of an in-order match (longest common subsequence by text and
// page), page by page: a word matches only on its own page, and a long deck
// never needs a table of all its words against all.
inline std::vector<std::pair<std::size_t, std::size_t>> Matched(const std::vector<Word>& a,
                                                                const std::vector<Word>& b) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t a0 = 0, b0 = 0; a0 < a.size() || b0 < b.size();) {
        const int page = std::min(a0 < a.size() ? a[a0].page : b[b0].page, b0 < b.size() ? b[b0].page : a[a0].page);
        std::size_t a1 = a0, b1 = b0;
        while (a1 < a.size() && a[a1].page == page) ++a1;
        while (b1 < b.size() && b[b1].page == page) ++b1;
        const std::size_t n = a1 - a0, m = b1 - b0;
        std::vector<std::vector<int>> lengths(n + 1, std::vector<int>(m + 1, 0));
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                lengths[i][j] = a[a0 + i].text == b[b0 + j].text ? lengths[i + 1][j + 1] + 1
                                                                 : std::max(lengths[i + 1][j], lengths[i][j + 1]);
        for (std::size_t i = 0, j = 0; i < n && j < m;) {
            if (a[a0 + i].text == b[b0 + j].text) {
                pairs.emplace_back(a0 + i++, b0 + j++);
            } else if (lengths[i + 1][j] >= lengths[i][j + 1]) {
                ++i;
            } else {
                ++j;
            }
        }
        a0 = a1;
        b0 = b1;
    }
    return pairs;
}

struct Agreement {
    std::size_t words;  // the office's
    double recall, precision;
};

// How far pdftotext reads the office's words from ours, in order.
inline Agreement TextAgreement(const fs::path& theirs, const fs::path& ours) {
    const auto theirText = TextWordsOf(theirs);
    const auto ourText = TextWordsOf(ours);
    const double same = static_cast<double>(Matched(theirText, ourText).size());
    return {theirText.size(), theirText.empty() ? (ourText.empty() ? 1.0 : 0.0) : same / theirText.size(),
            ourText.empty() ? (theirText.empty() ? 1.0 : 0.0) : same / ourText.size()};
}

// The office's own PDF export of the decks (hidden slides too, as ours has
// them) into folder, by a private office whose profile lives in profile.
inline testing::ProgramRun OfficeExport(const std::vector<fs::path>& decks, const fs::path& folder,
                                        const fs::path& profile) {
    std::vector<std::string> command{"soffice",
                                     "-env:UserInstallation=file://" + profile.string(),
                                     "--headless",
                                     "--norestore",
                                     "--convert-to",
                                     "pdf:impress_pdf_Export:{\"ExportHiddenSlides\":{\"type\":\"boolean\","
                                     "\"value\":\"true\"}}",
                                     "--outdir",
                                     folder};
    command.insert(command.end(), decks.begin(), decks.end());
    return testing::RunProgram(command, testing::Stderr::Merge);
}

}  // namespace pressmark::text_test
