// The scanned-root registry under allocation failure: a failed growth or a
// failed copy loses the one root it struck, and later roots are still
// registered; the membership test answers 0 when it cannot build its
// candidate, and never a wrong 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault/injection.h"
#include "support/fixture.h"

namespace {

TEST(FaultRegistry, RegisterLosesOnlyTheRootWhoseAllocationFailed) {
    edtest::TempTree t;
    std::vector<std::string> roots;  // twenty distinct ones: the array grows at the 1st and the 17th
    for (int i = 0; i < 20; i++) roots.push_back(t.dir("r" + std::to_string(i)));
    std::vector<char *> input;
    for (const std::string &r : roots) input.push_back(const_cast<char *>(r.c_str()));
    input.insert(input.begin() + 2, nullptr);                               // skipped
    input.insert(input.begin() + 4, const_cast<char *>(roots[1].c_str()));  // already there

    int recovered = 0;
    long points = edfault::sweep("ed_register_roots", [&](edfault::Run &run) {
        ed_clear_roots();
        run.run([&] { ed_register_roots(input.data(), static_cast<int>(input.size())); });
        std::vector<int> absent;
        for (size_t i = 0; i < roots.size(); i++) {
            if (!ed_is_under_scanned_root(roots[i].c_str())) absent.push_back(static_cast<int>(i));
        }
        if (!run.failed()) {
            EXPECT_TRUE(absent.empty());
            return;
        }
        if (absent.empty()) {
            // Only the failed registration of r1 is made good, by its second mention.
            if (!run.persistent()) recovered++;
            return;
        }
        // One failure loses one root (a growth or a copy alike).
        bool one_root = !run.persistent() && absent.size() == 1;
        // Memory that stays exhausted from some allocation on loses that
        // root and every later one.
        bool from_here = run.persistent() && absent.back() == static_cast<int>(roots.size()) - 1 &&
                         absent.size() == roots.size() - static_cast<size_t>(absent.front());
        EXPECT_TRUE(one_root || from_here)
            << "k=" << run.k() << ": first absent " << absent.front() << ", " << absent.size() << " absent";
        // A failed registration does not stand in the way later.
        ed_register_roots(input.data(), static_cast<int>(input.size()));
        for (const std::string &r : roots) EXPECT_EQ(ed_is_under_scanned_root(r.c_str()), 1) << r;
    });
    EXPECT_EQ(points, 22);  // two growths, twenty copies
    EXPECT_EQ(recovered, 1);
    ed_clear_roots();
}

struct Membership {
    const char *name;
    std::string path;
    int expected;
};

TEST(FaultRegistry, MembershipIsZeroWhenTheCandidateCannotBeBuilt) {
    edtest::TempTree t;
    std::string root = t.dir("root");
    std::string out = t.dir("out");
    t.dir("root/sub/deep");
    t.link("root/in", root + "/sub");
    t.link("root/away", out);
    std::vector<char *> reg = {const_cast<char *>(root.c_str())};
    ed_register_roots(reg.data(), 1);

    const Membership cases[] = {
        {"the root", root, 1},
        {"an existing directory", root + "/sub/deep", 1},
        {"a missing entry", root + "/sub/missing", 1},
        {"a link that stays inside", root + "/in", 1},
        {"a link that leads out", root + "/away", 0},
        {"a path outside", out, 0},
        {"a missing entry of a missing parent", root + "/gone/x", 0},
    };
    for (const Membership &c : cases) {
        std::string name = std::string("ed_is_under_scanned_root, ") + c.name;
        long points = edfault::sweep(name, [&](edfault::Run &run) {
            int got = -1;
            run.run([&] { got = ed_is_under_scanned_root(c.path.c_str()); });
            EXPECT_EQ(got, run.failed() ? 0 : c.expected) << name << ", k=" << run.k();
        });
        // A missing parent fails before anything is allocated.
        EXPECT_EQ(points == 0, c.path == root + "/gone/x") << name;
    }
    // Nothing of the registry was lost on the way.
    EXPECT_EQ(ed_is_under_scanned_root(root.c_str()), 1);
    ed_clear_roots();
}

}  // namespace
