#include "pick/pick_view.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>

#include "ui/escape.h"
#include "ui/interrupt.h"
#include "ui/listing.h"

// The ncurses macros (move, erase, timeout...) would take over the tree's
// own names; the functions they stand for stay.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace cli {

namespace {

constexpr int kCtrlC = 3;
constexpr int kEscape = 27;
constexpr int kDirPair = 1, kFilePair = 2;

const char *const kKeys[] = {
    "Up, k / Down, j     move",
    "PgUp / PgDn         move a screen",
    "Home, g / End, G    first / last row",
    "Right, l            open a directory",
    "Left, h             fold it, or go to the one above",
    "Space               select or deselect the row and all it holds",
    "/ TEXT Enter        find a name holding TEXT; n, N: next, before",
    "p                   what was left alone, and why",
    "Enter               remove what is selected (asks first)",
    "q, Ctrl-C           leave, removing nothing",
    "",
    "Deselecting an entry keeps every directory above it.",
    "",
    "Any key goes back.",
};

// 4096 as "4.0 KiB".
std::string human(long long bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const char *units[] = {"KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(bytes) / 1024;
    size_t u = 0;
    while (v >= 1024 && u + 1 < sizeof units / sizeof *units) {
        v /= 1024;
        u++;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

// Columns a text takes, and the longest start of it that fits in cols
// (with '~' for what was cut). Outside a UTF-8 locale every byte past
// ASCII is shown as '?', since the terminal's encoding is unknown.
class Fitter {
public:
    Fitter() : utf8_(MB_CUR_MAX > 1) {}

    std::string fit(const std::string &text, int cols) const {
        std::vector<Piece> pieces = split(text);
        int total = 0;
        for (const Piece &p : pieces) total += p.width;
        std::string out;
        int used = 0, room = total <= cols ? cols : cols - 1;
        for (const Piece &p : pieces) {
            if (used + p.width > room) break;
            out += p.bytes;
            used += p.width;
        }
        return total <= cols || cols <= 0 ? out : out + "~";
    }

    int width(const std::string &text) const {
        int total = 0;
        for (const Piece &p : split(text)) total += p.width;
        return total;
    }

private:
    struct Piece {
        std::string bytes;
        int width;
    };

    // The characters of text as the terminal shows them.
    std::vector<Piece> split(const std::string &text) const {
        std::vector<Piece> out;
        std::mbstate_t st{};
        for (size_t i = 0; i < text.size();) {
            if (static_cast<unsigned char>(text[i]) < 0x80) {
                out.push_back({std::string(1, text[i++]), 1});
                continue;
            }
            wchar_t wc = 0;
            size_t n = utf8_ ? std::mbrtowc(&wc, text.data() + i, text.size() - i, &st) : 0;
            int w = n > 0 && n <= text.size() - i ? wcwidth(wc) : -1;
            if (w < 0) {
                st = std::mbstate_t{};
                out.push_back({"?", 1});
                i++;
                continue;
            }
            out.push_back({text.substr(i, n), w});
            i += n;
        }
        return out;
    }

    bool utf8_;
};

enum class Mode { tree, help, left_alone, search, question };

// True when standard input can give no more keys (the terminal hung up
// without a signal): ncurses tells that apart from a wait that timed out
// only this way.
bool terminal_gone() {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    return poll(&in, 1, 0) == 1 && (in.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// The screen while the view runs: the terminal given back as it was when
// it goes, whatever ends the view.
class Screen {
public:
    Screen() {
        const char *old = std::setlocale(LC_CTYPE, nullptr);
        old_locale_ = old ? old : "C";
        std::setlocale(LC_CTYPE, "");
        screen_ = newterm(nullptr, stdout, stdin);
    }
    ~Screen() {
        if (screen_) {
            endwin();
            delscreen(screen_);
        }
        std::setlocale(LC_CTYPE, old_locale_.c_str());
    }
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;
    bool up() const { return screen_ != nullptr; }

private:
    SCREEN *screen_ = nullptr;
    std::string old_locale_;
};

class View {
public:
    View(PickTree *tree, const PickScreen &screen, bool colour) : t_(*tree), s_(screen), colour_(colour) {}

    // Draws and handles keys until the view ends; *error says why it failed.
    PickEnd run(std::string *error);

private:
    void draw();
    void draw_tree(int body);
    // A row as it is drawn: what leads (cursor, indent, fold, selection),
    // the name, and the counts and size at the right; each fitted to w.
    struct RowText {
        std::string lead, name, info;
    };
    RowText row_text(size_t row, int w) const;
    void draw_row(int y, size_t row);
    void draw_lines(const std::vector<std::string> &text, size_t first, const std::string &title);
    void footer(const std::string &text, bool prompt = false);
    // Each handles a key of its mode; true when the view ends: with q, and
    // with yes to the question.
    bool on_tree_key(int key);
    void on_search_key(int key);
    bool on_question_key(int key);
    void on_pane_key(int key);
    void scroll_into_view(int body);
    int body_rows() const { return std::max(getmaxy(stdscr) - 2, 1); }

    PickTree &t_;
    const PickScreen &s_;
    bool colour_;
    Fitter fitter_;
    Mode mode_ = Mode::tree;
    size_t top_ = 0;         // the tree's row at the top of the screen
    size_t pane_top_ = 0;    // the left-alone list's line at the top
    std::string search_;     // what is being typed after '/'
    std::string last_find_;  // what n and N look for
    std::string message_;    // shown in the footer until the next key
    std::string asked_;      // the question, while it waits
};

void View::footer(const std::string &text, bool prompt) {
    int h = getmaxy(stdscr), w = getmaxx(stdscr);
    wmove(stdscr, h - 1, 0);
    wclrtoeol(stdscr);
    std::string shown_text = fitter_.fit(text, w - 1);
    waddstr(stdscr, shown_text.c_str());
    if (prompt) {
        curs_set(1);
        wmove(stdscr, h - 1, std::min(fitter_.width(shown_text), w - 1));
    }
}

void View::scroll_into_view(int body) {
    size_t cur = t_.cursor();
    size_t rows = static_cast<size_t>(body);
    if (cur < top_) top_ = cur;
    if (cur >= top_ + rows) top_ = cur - rows + 1;
    // After a resize or a fold, fill the screen rather than leave blank rows.
    size_t count = t_.rows().size();
    if (count > rows && top_ > count - rows) top_ = count - rows;
    if (count <= rows) top_ = 0;
}

View::RowText View::row_text(size_t row, int w) const {
    const int node = t_.rows()[row];
    const PickNode &n = t_.nodes()[node];
    const bool dir = n.kind == Kind::dir, has_rows = n.end > node + 1;
    const Marked m = t_.marked(node);
    RowText r;
    // The cursor's row is marked in its text too, for terminals that do not
    // show reverse video.
    r.lead = row == t_.cursor() ? "> " : "  ";
    r.lead += std::string(static_cast<size_t>(std::min(2 * n.depth, w / 3)), ' ');
    r.lead += has_rows ? (n.open ? "- " : "+ ") : "  ";
    r.lead += m == Marked::all ? "[x] " : m == Marked::none ? "[ ] " : "[-] ";
    if (dir && has_rows) {
        r.info = counted(n.held.dirs, "dir", "dirs") + ", " + counted(n.held.files, "file", "files") + ", ";
    }
    if (dir) r.info += human(t_.bytes_of(node));
    int room = w - static_cast<int>(r.lead.size()) - static_cast<int>(r.info.size()) - 2;
    if (room < 8) {  // a narrow screen: the name before the counts
        r.info.clear();
        room = w - static_cast<int>(r.lead.size());
    }
    r.lead = fitter_.fit(r.lead, w);
    r.name = fitter_.fit(shown(n.label) + (dir && n.parent >= 0 ? "/" : ""), room);
    return r;
}

void View::draw_row(int y, size_t row) {
    const int w = getmaxx(stdscr);
    const bool here = row == t_.cursor(), dir = t_.nodes()[t_.rows()[row]].kind == Kind::dir;
    const RowText r = row_text(row, w);
    if (here) wattron(stdscr, A_REVERSE);
    wmove(stdscr, y, 0);
    waddstr(stdscr, r.lead.c_str());
    const int pair = dir ? kDirPair : kFilePair;
    if (colour_) wattron(stdscr, COLOR_PAIR(pair) | (dir ? A_BOLD : 0));
    waddstr(stdscr, r.name.c_str());
    if (colour_) wattroff(stdscr, COLOR_PAIR(pair) | A_BOLD);
    int x = fitter_.width(r.lead) + fitter_.width(r.name);
    if (!r.info.empty()) {
        for (int at = w - static_cast<int>(r.info.size()) - 1; x < at; x++) waddch(stdscr, ' ');
        waddstr(stdscr, r.info.c_str());
        x += static_cast<int>(r.info.size());
    }
    for (; here && x < w; x++) waddch(stdscr, ' ');
    if (here) wattroff(stdscr, A_REVERSE);
}

void View::draw_tree(int body) {
    scroll_into_view(body);
    const PickCounts &all = t_.offered(), &sel = t_.selected();
    std::string head = "Selected " + grouped(sel.dirs) + " of " + counted(all.dirs, "directory", "directories") +
                       " and " + grouped(sel.files) + " of " + counted(all.files, "file", "files") + " (" +
                       human(sel.bytes) + ")";
    wattron(stdscr, A_BOLD);
    wmove(stdscr, 0, 0);
    waddstr(stdscr, fitter_.fit(head, getmaxx(stdscr)).c_str());
    wattroff(stdscr, A_BOLD);
    for (int y = 0; y < body && top_ + static_cast<size_t>(y) < t_.rows().size(); y++) {
        draw_row(y + 1, top_ + static_cast<size_t>(y));
    }
}

void View::draw_lines(const std::vector<std::string> &text, size_t first, const std::string &title) {
    wattron(stdscr, A_BOLD);
    wmove(stdscr, 0, 0);
    waddstr(stdscr, fitter_.fit(title, getmaxx(stdscr)).c_str());
    wattroff(stdscr, A_BOLD);
    for (int y = 0; y < body_rows() && first + static_cast<size_t>(y) < text.size(); y++) {
        wmove(stdscr, y + 1, 0);
        waddstr(stdscr, fitter_.fit(text[first + static_cast<size_t>(y)], getmaxx(stdscr)).c_str());
    }
}

void View::draw() {
    werase(stdscr);
    curs_set(0);
    switch (mode_) {
        case Mode::help:
            draw_lines(std::vector<std::string>(std::begin(kKeys), std::end(kKeys)), 0, "Keys");
            footer("");
            break;
        case Mode::left_alone:
            draw_lines(s_.left_alone, pane_top_,
                       s_.left_alone.empty() ? "Nothing was left alone." : "Left alone, and why:");
            footer("Up, Down, PgUp, PgDn: move   p, q, Esc: back");
            break;
        case Mode::tree:
        case Mode::search:
        case Mode::question:
            draw_tree(body_rows());
            if (mode_ == Mode::search) {
                footer("/" + search_, true);
            } else if (mode_ == Mode::question) {
                footer(asked_ + " [y/N] ", true);
            } else {
                footer(message_.empty() ? "Space select  / find  ? keys  p left alone  Enter remove  q quit"
                                        : message_);
            }
            break;
    }
    wrefresh(stdscr);
}

bool View::on_tree_key(int key) {
    const long page = body_rows();
    switch (key) {
        case KEY_UP:
        case 'k':
            t_.move(-1);
            break;
        case KEY_DOWN:
        case 'j':
            t_.move(1);
            break;
        case KEY_PPAGE:
            t_.move(-page);
            break;
        case KEY_NPAGE:
            t_.move(page);
            break;
        case KEY_HOME:
        case 'g':
            t_.move_to(0);
            break;
        case KEY_END:
        case 'G':
            t_.move_to(t_.rows().size());
            break;
        case KEY_RIGHT:
        case 'l':
            t_.open();
            break;
        case KEY_LEFT:
        case 'h':
            t_.fold();
            break;
        case ' ':
            t_.toggle();
            break;
        case '/':
            search_.clear();
            mode_ = Mode::search;
            break;
        case 'n':
        case 'N':
            if (!t_.find(last_find_, key == 'n'))
                message_ = last_find_.empty() ? "Nothing to find yet: / finds" : "Not found: " + shown(last_find_);
            break;
        case '?':
            mode_ = Mode::help;
            break;
        case 'p':
            pane_top_ = 0;
            mode_ = Mode::left_alone;
            break;
        case '\n':
        case '\r':
        case KEY_ENTER: {
            const PickCounts &sel = t_.selected();
            if (sel.dirs + sel.files == 0) {
                message_ = "Nothing is selected: q leaves, removing nothing";
            } else {
                asked_ = s_.question(t_.selection());
                mode_ = Mode::question;
            }
            break;
        }
        case 'q':
            return true;
        default:
            break;
    }
    return false;
}

void View::on_search_key(int key) {
    if (key == kEscape) {
        mode_ = Mode::tree;
    } else if (key == '\n' || key == '\r' || key == KEY_ENTER) {
        mode_ = Mode::tree;
        last_find_ = search_;
        if (!search_.empty() && !t_.find(search_, true)) message_ = "Not found: " + shown(search_);
    } else if (key == KEY_BACKSPACE || key == 127 || key == 8) {
        // Drop the last character, all of its bytes.
        while (!search_.empty() && (static_cast<unsigned char>(search_.back()) & 0xc0) == 0x80) search_.pop_back();
        if (!search_.empty()) search_.pop_back();
    } else if (key >= 32 && key < 256 && key != 127) {
        search_ += static_cast<char>(key);
    }
}

bool View::on_question_key(int key) {
    if (key == 'y' || key == 'Y') return true;
    mode_ = Mode::tree;
    message_ = "Nothing removed yet";
    return false;
}

void View::on_pane_key(int key) {
    const size_t page = static_cast<size_t>(body_rows());
    const size_t last = s_.left_alone.size() > page ? s_.left_alone.size() - page : 0;
    if (key == KEY_DOWN || key == 'j') pane_top_ = std::min(pane_top_ + 1, last);
    if (key == KEY_UP || key == 'k') pane_top_ = pane_top_ > 0 ? pane_top_ - 1 : 0;
    if (key == KEY_NPAGE || key == ' ') pane_top_ = std::min(pane_top_ + page, last);
    if (key == KEY_PPAGE) pane_top_ = pane_top_ > page ? pane_top_ - page : 0;
    if (key == 'q' || key == 'p' || key == kEscape) mode_ = Mode::tree;
}

PickEnd View::run(std::string *error) {
    for (bool dirty = true;;) {
        if (interrupted()) return PickEnd::interrupted;
        if (dirty) draw();
        const int key = wgetch(stdscr);
        dirty = key != ERR;  // a resize comes as a key too
        if (key == ERR && terminal_gone()) {
            *error = "the terminal went away";
            return PickEnd::failed;
        }
        if (key == ERR || key == KEY_RESIZE) continue;
        if (key == kCtrlC) return PickEnd::quit;  // where the terminal does not make it a signal
        if (mode_ != Mode::search && mode_ != Mode::question) message_.clear();
        switch (mode_) {
            case Mode::tree:
                if (on_tree_key(key)) return PickEnd::quit;
                break;
            case Mode::search:
                on_search_key(key);
                break;
            case Mode::question:
                if (on_question_key(key)) return PickEnd::remove;
                break;
            case Mode::help:
                mode_ = Mode::tree;
                break;
            case Mode::left_alone:
                on_pane_key(key);
                break;
        }
    }
}

bool colour_wanted(Colour c) {
    const char *no = std::getenv("NO_COLOR");
    return c != Colour::never && !(no && *no) && has_colors();
}

}  // namespace

std::string pick_refusal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        return "--pick needs a terminal on standard input and output; --dry-run lists what would be removed";
    }
    const char *term = std::getenv("TERM");
    int err = 0;
    bool known = term && *term && std::strcmp(term, "dumb") != 0 &&
                 setupterm(const_cast<char *>(term), STDOUT_FILENO, &err) == OK;
    bool moves = known && tigetstr(const_cast<char *>("cup")) != nullptr &&
                 tigetstr(const_cast<char *>("cup")) != reinterpret_cast<char *>(-1);
    if (known) del_curterm(cur_term);
    if (moves) return "";
    return std::string("--pick needs a terminal that can show a full screen, and TERM is ") +
           (term && *term ? "'" + std::string(term) + "'" : "not set") + "; --dry-run lists what would be removed";
}

PickEnd run_pick_view(PickTree *tree, const PickScreen &screen, std::string *error) {
    std::fflush(stdout);
    std::fflush(stderr);
    try {
        Screen on;
        if (!on.up()) {
            *error = "cannot set up the terminal for --pick; --dry-run lists what would be removed";
            return PickEnd::failed;
        }
        cbreak();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        set_escdelay(25);
        wtimeout(stdscr, 200);  // to see a stop signal even while no key comes
        bool colour = colour_wanted(screen.colour);
        if (colour) {
            start_color();
            use_default_colors();
            init_pair(kDirPair, COLOR_BLUE, -1);
            init_pair(kFilePair, COLOR_YELLOW, -1);
        }
        View view(tree, screen, colour);
        return view.run(error);
    } catch (const std::exception &e) {
        *error = std::string("the view failed: ") + e.what();
        return PickEnd::failed;
    }
}

}  // namespace cli
