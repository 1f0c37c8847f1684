// The real web view of the desktop shell, in a real X server (xvfb-run):
// the embedded page, the bridge, the grant check, navigation, events and
// storage, driven by scripts run in the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/plugin_commands.hpp"
#include "app/command_table.hpp"
#include "app/bridge.hpp"
#include "platform/gtk/plugin_hooks.hpp"
#include "platform/gtk/web_view.hpp"
#include "platform/gtk/window_queries.hpp"
#include "shell/grants.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

// Waits by turning the GTK main loop on this thread, since page loads, script results and posted
// events are delivered there; a plain sleep would hold them back. The condition is tested before
// the clock, so it is tried at least once, and false means the time ran out. A condition that is
// never true makes this a pause of fixed length during which the loop keeps running. Conditions
// may call run, which waits in here again.
bool wait_until(const std::function<bool()>& done, int ms = 60000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Whether WebKit has put a local storage file under the data folder yet.
bool holds_local_storage(const std::string& data_dir) {
    // The error_code forms keep the walk from throwing while WebKit creates and removes files; a
    // folder that does not exist yet simply gives false.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data_dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string path = it->path().string();
        // The whole path is lowered, so a folder name such as LocalStorage matches as well as a
        // file name. The unsigned char parameter keeps bytes above 127 in the range tolower
        // accepts.
        std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
        if (it->is_regular_file(ec) && path.find("localstorage") != std::string::npos) return true;
    }
    return false;
}

// One open window with its web view. The view is packed into the window, so close_page destroys
// only the window; view must not be used after that.
struct Page {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool loaded = false;
};

// Gives each test a fresh bridge, dispatcher and state, while the temporary folder is shared by
// the whole suite. Tests that open the same data folder therefore share what the page stored
// there, and a test that depends on stored data needs a folder of its own.
class WebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test_support::TempFolder("webview");
        root_ = new fs::path(folder_->path());
    }
    static void TearDownTestSuite() {
        delete root_;
        delete folder_;
    }

    // The dispatcher is given the addresses of state_ and app_, and the bridge those of the
    // dispatcher and plugins_. All are members of the fixture, so pages have to be closed before
    // the test body ends.
    void SetUp() override {
        state_.db_path = (*root_ / "torvanel.db").string();
        dispatcher_ = std::make_unique<dispatch::Dispatcher>(app::command_table(), dispatch::Context{&state_, &app_});
        bridge_ = app::Bridge{dispatcher_.get(), &plugins_};
    }

    // Opens a top-level window on the program's start page and returns once loading has finished.
    // Windows are independent, so a test may hold several at once.
    Page open_page(const std::string& data_dir) {
        Page p;
        // Addresses meant for the system browser are collected in opened_, so no browser is
        // started and tests can compare the list.
        platform::gtk::WebViewOptions options{data_dir, (*root_ / "cache").string(),
                                              [this](const std::string& url) { opened_.push_back(url); }};
        p.view = platform::gtk::create_web_view(bridge_, options);
        p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(p.window), "AI-Kavo＆経営アプリ");
        gtk_window_set_default_size(GTK_WINDOW(p.window), 800, 600);
        gtk_container_add(GTK_CONTAINER(p.window), GTK_WIDGET(p.view));
        // Connected before the load is started, so the finished event cannot be missed. The plus
        // sign turns the lambda into the plain function pointer that G_CALLBACK needs.
        g_signal_connect(p.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer loaded) {
                             if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
                         }),
                         &p.loaded);
        gtk_widget_show_all(p.window);
        webkit_web_view_load_uri(p.view, platform::gtk::kStartUrl);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(wait_until([&] { return p.loaded; }));
        return p;
    }

    void close_page(Page& p) {
        gtk_widget_destroy(p.window);
        // The condition is never true, so this takes the full 300 milliseconds with the main loop
        // running.
        wait_until([] { return false; }, 300);  // let the web process settle
    }

    // Runs `body` as an async function in the page; its value as JSON text,
    // or "throw:" + the thrown value as JSON text.
    std::string run(WebKitWebView* view, const std::string& body) {
        // The inner async function lets body use await and return. Its value comes back as JSON,
        // so a string keeps its quotes: "return 'a'" gives "a" with the quotes included, and a
        // number gives bare digits. Something thrown is caught in the page and marked with
        // "throw:".
        std::string wrapped = "try { return JSON.stringify(await (async () => { " + body +
                              " })()); } catch (e) { return 'throw:' + JSON.stringify(e); }";
        struct Result {
            bool done = false;
            std::string text;
        } result;
        // The call only starts the script; the callback fires later from the main loop that the
        // wait below keeps turning.
        webkit_web_view_call_async_javascript_function(
            view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* res, gpointer data) {
                auto* r = static_cast<Result*>(data);
                GError* error = nullptr;
                // The finish call gives either a value, owned by this callback and released below,
                // or an error. An error means the script itself could not be completed, for
                // instance for a syntax error, and gets "error:" to tell it from "throw:".
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
                if (value) {
                    char* s = jsc_value_to_string(value);
                    r->text = s ? s : "";
                    g_free(s);
                    g_object_unref(value);
                } else {
                    r->text = std::string("error:") + (error ? error->message : "?");
                    if (error) g_error_free(error);
                }
                // Set last, so the text is complete when the wait ends.
                r->done = true;
            },
            &result);
        EXPECT_TRUE(wait_until([&] { return result.done; }));
        return result.text;
    }

    static test_support::TempFolder* folder_;
    static fs::path* root_;
    store::AppState state_;
    shell::AppHandle app_;
    std::unique_ptr<dispatch::Dispatcher> dispatcher_;
    app::Plugins plugins_;
    // Empty until SetUp, because the dispatcher it points to is built there.
    app::Bridge bridge_{};
    std::vector<std::string> opened_;
};
test_support::TempFolder* WebViewTest::folder_ = nullptr;
fs::path* WebViewTest::root_ = nullptr;

TEST_F(WebViewTest, TheEmbeddedPageCallsRealCommands) {
    Page p = open_page((*root_ / "data").string());
    EXPECT_EQ(run(p.view, "return document.title"), "\"AI-Kavo＆経営アプリ\"");
    EXPECT_EQ(run(p.view, "return typeof window.__TORVANEL__.core.invoke"), "\"function\"");
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('app_version')"), "\"1.73.28\"");
    // Raw bytes in place of an argument object must also get through to a command that takes no
    // arguments.
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.core.invoke('app_version', new Uint8Array([1, 2]))"),
              "\"1.73.28\"");
    // Only the count is compared; a number has no quotes in its JSON form.
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('taiwa_questions').then(q => q.length)"), "33");
    // the version line of the page has asked the program too
    EXPECT_TRUE(wait_until([&] { return run(p.view, "return document.getElementById('build-stamp').textContent")
                                            .starts_with("\"組み立て "); }));
    close_page(p);
}

// Covers the different places where a call can be turned away: an unknown command, a plugin key
// without a grant, an unknown plugin command and arguments of the wrong type. Each must reject
// with a plain string, since an Error object would come out of JSON.stringify as {} and lose its
// text.
TEST_F(WebViewTest, RefusedAndUnknownCallsFailWithPlainTexts) {
    Page p = open_page((*root_ / "data").string());
    struct Case {
        const char* call;
        const char* thrown;
    };
    // The last id is three characters repeated 300000 times, 900000 in all, with a quote and a
    // line break that JSON must escape. The answer that no such video is listed shows that it
    // passed the type check that the array [1] fails.
    const Case cases[] = {
        {"invoke('appkind')", "\"Command appkind not found\""},
        {"invoke('plugin:updater|check')", "\"Command plugin:updater|check not allowed by ACL\""},
        {"invoke('plugin:sql|execute', {query: 'DROP TABLE axis'})", "\"Command execute not found\""},
        {"invoke('plugin:window|set_title', {value: 'x'})", "\"Command plugin:window|set_title not allowed by ACL\""},
        {"invoke('setup_set', {headcount: '2'})",
         "\"invalid args `headcount` for command `setup_set`: invalid type: string \\\"2\\\", expected f64\""},
        // the arguments go on as their own text, a long one too
        {"invoke('open_moshikizu', {id: [1]})",
         "\"invalid args `id` for command `open_moshikizu`: invalid type: sequence, expected a string\""},
        {"invoke('open_moshikizu', {id: '\"あ\\n'.repeat(300000)})", "\"その動画は一覧にありません\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(p.view, std::string("return await window.__TORVANEL__.") + c.call), std::string("throw:") + c.thrown)
            << c.call;
    close_page(p);
}

TEST_F(WebViewTest, WindowQueriesAnswerFromTheRealWindow) {
    Page p = open_page((*root_ / "data").string());
    // The plugin calls below are answered from this window and view, so the hooks are filled after
    // the page is open and cleared before it is closed.
    platform::gtk::fill_desktop_hooks(plugins_, GTK_WINDOW(p.window), p.view);
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('plugin:window|title')"), "\"AI-Kavo＆経営アプリ\"");
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('plugin:window|is_visible')"), "true");
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('plugin:window|is_decorated')"), "true");
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('plugin:window|theme')"), "\"light\"");
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('plugin:window|get_all_windows')"), "[\"main\"]");
    // Expects exactly one monitor of 1600 by 1000, so the X server has to be started with a screen
    // of that size.
    EXPECT_EQ(run(p.view, "return (await window.__TORVANEL__.invoke('plugin:window|available_monitors'))"
                          ".map(m => [m.size.width, m.size.height])"),
              "[[1600,1000]]");
    EXPECT_EQ(run(p.view, "return (await window.__TORVANEL__.invoke('plugin:window|monitor_from_point', {x: 10, y: 10}))"
                          ".size"),
              R"({"height":1000,"width":1600})");
    // The view is the window's only child and fills it, so both sizes are asked from the page and
    // compared with each other rather than with fixed numbers.
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('plugin:webview|size')"),
              run(p.view, "return await window.__TORVANEL__.invoke('plugin:window|inner_size')"));
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('plugin:webview|get_all_webviews')"),
              R"([{"label":"main","windowLabel":"main"}])");
    // The catch turns the rejection into an ordinary value, so the expected text has no "throw:"
    // in front.
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('plugin:webview|toggle_devtools').catch(e => e)"),
              "\"" + std::string(platform::gtk::kNoDevtools) + "\"");
    platform::gtk::clear_desktop_hooks(plugins_);
    close_page(p);
}

// Every window and webview key the page may call has its answer in the
// desktop shell: none is the text of a command that does not exist.
TEST_F(WebViewTest, EveryWindowAndWebviewKeyIsAnswered) {
    Page p = open_page((*root_ / "data").string());
    platform::gtk::fill_desktop_hooks(plugins_, GTK_WINDOW(p.window), p.view);
    int walked = 0;
    for (const shell::Grant& g : app::grant_table().allowed) {
        const auto parts = app::split_plugin_key(g.key);
        // The grant table also holds keys of other plugins, which this walk leaves out.
        if (parts->first != "window" && parts->first != "webview") continue;
        ++walked;
        const std::string key(g.key);
        // Each key gets the same two arguments, whether it takes them or not. A complaint about
        // arguments is accepted; only the not-found text or a script that could not finish fails
        // the test.
        const std::string got = run(p.view, "return await window.__TORVANEL__.invoke('" + key +
                                                "', {x: 0, y: 0}).catch(e => 'failed: ' + e)");
        EXPECT_NE(got, "\"failed: " + app::plugin_not_found_text(g.key) + "\"") << key;
        EXPECT_FALSE(got.starts_with("error:")) << key << ": " << got;
    }
    // Guards against a walk that passes because it found nothing; the number has to follow when a
    // window or webview grant is added or removed.
    EXPECT_EQ(walked, 32);
    platform::gtk::clear_desktop_hooks(plugins_);
    close_page(p);
}

TEST_F(WebViewTest, NavigationStaysOnTheProgramsOrigin) {
    Page p = open_page((*root_ / "data").string());
    run(p.view, "location.href = 'https://elsewhere.example/'; return 1");
    // A refused navigation gives no event to wait for, so the test allows half a second in which a
    // wrong one would show.
    wait_until([] { return false; }, 500);
    EXPECT_STREQ(webkit_web_view_get_uri(p.view), "torvanel://localhost/");
    EXPECT_TRUE(opened_.empty());

    // a link for a new window goes to the system browser, within the scope
    run(p.view,
        "for (const href of ['https://kavo.example/lesson', 'file:///etc/passwd']) {"
        "  const a = document.createElement('a'); a.href = href; a.target = '_blank';"
        "  document.body.appendChild(a); a.click(); }"
        "return 1");
    // Waits for the first address, then a little longer, so that a file address passed on late
    // would still be seen. The exact comparison then proves that only the https link got out.
    EXPECT_TRUE(wait_until([&] { return !opened_.empty(); }));
    wait_until([] { return false; }, 300);
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://kavo.example/lesson"}));
    EXPECT_STREQ(webkit_web_view_get_uri(p.view), "torvanel://localhost/");
    close_page(p);
}

TEST_F(WebViewTest, EventsReachTheListeners) {
    Page p = open_page((*root_ / "data").string());
    // run returns only after listen has been awaited, so the listener is in place before the first
    // event is sent.
    run(p.view,
        "window.__got = [];"
        "await window.__TORVANEL__.event.listen('update://progress', e => window.__got.push(e));"
        "return 1");
    platform::gtk::emit_to_page(p.view, "update://progress", base::JsonObject{{"downloaded", 10}, {"total", nullptr}});
    platform::gtk::emit_to_page(p.view, "update://phase", base::Json("check"));  // nobody listens
    // The count is polled because events reach the page asynchronously. It must be 1, not 2: the
    // phase event has another name and must not reach this listener.
    EXPECT_TRUE(wait_until([&] { return run(p.view, "return window.__got.length") == "1"; }));
    EXPECT_EQ(run(p.view, "return window.__got"), R"([{"event":"update://progress","payload":{"downloaded":10,"total":null}}])");

    // an event the page emits itself comes back to it through the shell
    platform::gtk::fill_desktop_hooks(plugins_, GTK_WINDOW(p.window), p.view);
    // The emit command itself answers null; the event arrives separately, which is why the length
    // is polled again before the second entry is read.
    EXPECT_EQ(run(p.view, "return await window.__TORVANEL__.invoke('plugin:event|emit',"
                          " {event: 'update://progress', payload: {downloaded: 20}})"),
              "null");
    EXPECT_TRUE(wait_until([&] { return run(p.view, "return window.__got.length") == "2"; }));
    EXPECT_EQ(run(p.view, "return window.__got[1]"), R"({"event":"update://progress","payload":{"downloaded":20}})");
    platform::gtk::clear_desktop_hooks(plugins_);
    close_page(p);
}

// The updater sends its events from a worker thread; every page alive hears
// them, and a closed one is no longer written to.
TEST_F(WebViewTest, EventsFromAnyThreadReachEveryOpenPage) {
    Page first = open_page((*root_ / "data").string());
    Page second = open_page((*root_ / "data").string());
    for (Page* p : {&first, &second})
        run(p->view,
            "window.__got = [];"
            "await window.__TORVANEL__.event.listen('update://phase', e => window.__got.push(e.payload));"
            "return 1");
    // The main thread is blocked in join and turns no loop, so sending must not wait for it;
    // delivery happens in the waits that follow.
    std::thread([] { platform::gtk::emit_to_every_page("update://phase", base::Json("download")); }).join();
    for (Page* p : {&first, &second}) {
        EXPECT_TRUE(wait_until([&] { return run(p->view, "return window.__got.length") == "1"; }));
        EXPECT_EQ(run(p->view, "return window.__got"), R"(["download"])");
    }
    close_page(first);
    // With the first page gone, the send must still reach the second, whose list grows from one
    // entry to two.
    std::thread([] { platform::gtk::emit_to_every_page("update://phase", base::Json("restart")); }).join();
    EXPECT_TRUE(wait_until([&] { return run(second.view, "return window.__got.length") == "2"; }));
    close_page(second);
}

TEST_F(WebViewTest, LocalStorageIsKeptBetweenRuns) {
    // A folder no other test opens, so the value read at the end can only have been written here.
    std::string data = (*root_ / "kept").string();
    Page first = open_page(data);
    run(first.view, "localStorage.setItem('torvanel_haishoku', 'dark'); return 1");
    // WebKit writes local storage to disk a moment after the change; the
    // window closes once the storage file is there (or after ten seconds).
    wait_until([&] { return holds_local_storage(data); }, 10000);
    // Finding the file does not show that its contents are complete, so writing gets another half
    // second.
    wait_until([] { return false; }, 500);
    // Closed before the second page opens, so the value has to come from the data folder and not
    // from a page still alive.
    close_page(first);
    Page second = open_page(data);
    EXPECT_EQ(run(second.view, "return localStorage.getItem('torvanel_haishoku')"), "\"dark\"");
    close_page(second);
}

}  // namespace

// A main of its own, because GTK must be initialised before any test makes a widget. GoogleTest
// goes first and takes its own flags out of argv before GTK reads the rest.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Has an effect only before GTK is initialised; it keeps the tests off another display backend
    // even when the session offers one.
    gdk_set_allowed_backends("x11");
    // The checking form returns false without a display, where gtk_init would end the process with
    // its own message.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
