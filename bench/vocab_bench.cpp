// The keyword outline with a large vocabulary: loads and shows a Master of
// 5,000 "Vocabulary" lines (catalog sets three levels deep and a long flat
// keyword list, the groups expanded), then times one check click, which
// rewrites the whole "Vocabulary" property.
//
//   vocab_bench [--entries N] [--rounds R]
//
// Prints the fastest of R rounds (default 5) for each step.
// Goal: load and show under 150 ms, one store after a check click under 20 ms.
#include <QApplication>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/editors/KeywordView.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// About a fifth catalog sets (client / project / shoot), the rest keywords,
// written in no particular order so that the load has to sort.
std::vector<std::string> vocabulary(int entries) {
    std::vector<std::string> lines{"01 +Catalog Sets"};
    const int sets = entries / 5;
    int made = 0;
    for (int client = 0; made < sets; ++client) {
        lines.push_back("02 +Client " + std::to_string((client * 7919) % 1000));
        ++made;
        for (int project = 0; project < 4 && made < sets; ++project) {
            lines.push_back("03  Project " + std::to_string(project));
            ++made;
            for (int shoot = 0; shoot < 3 && made < sets; ++shoot, ++made) {
                lines.push_back("04* Shoot " + std::to_string(shoot));
            }
        }
    }
    lines.push_back("01 +Keywords");
    for (int i = 0; static_cast<int>(lines.size()) < entries; ++i) {
        lines.push_back(std::string("02") + (i % 17 == 0 ? "* " : "  ") + "keyword " + std::to_string((i * 104729) % 100000));
    }
    return lines;
}

}  // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    int entries = 5000;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--entries") == 0) entries = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    const std::vector<std::string> lines = vocabulary(entries);

    double bestLoad = 1e9;
    double bestStore = 1e9;
    for (int round = 0; round < rounds; ++round) {
        FVParams params;
        FVPreset &master = *params.Master();
        for (const std::string &line : lines) master.PropPutStr("Vocabulary", -1, line.c_str());

        KeywordView view;
        view.resize(320, 600);
        Clock::time_point start = Clock::now();
        view.showPresets(&master);
        view.show();
        QApplication::processEvents();
        bestLoad = std::min(bestLoad, millisecondsSince(start));

        // A keyword far down the list, scrolled to and checked.
        VocabItemObj *keywords = view.tree().root().childAtIndex(1);
        VocabItemObj *target = keywords->childAtIndex(keywords->numberOfChildren() / 2);
        const QModelIndex box = view.vocabModel().indexOf(target, VocabModel::kCheckColumn);
        view.scrollTo(box);
        QApplication::processEvents();
        const bool wasChecked = target->isChecked();
        start = Clock::now();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(box).center());
        bestStore = std::min(bestStore, millisecondsSince(start));
        if (target->isChecked() == wasChecked) {
            std::fprintf(stderr, "the click did not reach the check box\n");
            return 1;
        }
        if (master.PropCount("Vocabulary") != static_cast<int>(lines.size())) {
            std::fprintf(stderr, "store lost lines: %d of %zu\n", master.PropCount("Vocabulary"), lines.size());
            return 1;
        }
    }
    std::printf("vocabulary entries: %zu\n", lines.size());
    std::printf("load and show:      %.1f ms\n", bestLoad);
    std::printf("check click store:  %.1f ms\n", bestStore);
    return 0;
}
