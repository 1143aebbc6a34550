// The display operations that the core uses, called on the main thread and
// from a worker thread, which must wait for each call in turn; and a window
// that closes while a worker still talks to it.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/settings.h"
#include "windows/win_fake_encoder.h"
#include "windows/window/win_window_fixture.h"

namespace kobl::test {
namespace {

using Win32Display = Win32WindowTest;
using namespace std::chrono_literals;

// The texts set on a control and the threads that set them, in order.
class TextRecord {
 public:
  // Subclassing works only on the thread that owns the control, so build this on the main thread
  // after start(). As a local of the test it is gone before the fixture destroys the window.
  explicit TextRecord(HWND control) : control_(control) {
    ::SetWindowSubclass(control_, &TextRecord::watch, 2, reinterpret_cast<DWORD_PTR>(this));
  }
  ~TextRecord() { ::RemoveWindowSubclass(control_, &TextRecord::watch, 2); }
  std::vector<std::string> texts;
  std::vector<DWORD> threads;

 private:
  // Runs inside the control's window procedure, so the thread noted is the one that carries out
  // the change, not the one that asked for it. The message is then passed on, and the control
  // behaves as usual.
  static LRESULT CALLBACK watch(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                DWORD_PTR self) {
    if (message == WM_SETTEXT) {
      // The pointer is good only during the message, hence the copy.
      reinterpret_cast<TextRecord*>(self)->texts.emplace_back(reinterpret_cast<const char*>(l));
      reinterpret_cast<TextRecord*>(self)->threads.push_back(::GetCurrentThreadId());
    }
    return ::DefSubclassProc(window, message, w, l);
  }
  HWND control_;
};

TEST_F(Win32Display, OnTheMainThreadEachCallActsAtOnce) {
  start();
  form->set_status(" info >> now");
  form->set_frames(" 250");
  form->append_log("line one");
  form->append_log("line two");
  EXPECT_EQ(text_of(form->info), " info >> now");
  EXPECT_EQ(text_of(form->frames), " 250");
  // The line break stands between lines, with none after the last.
  EXPECT_EQ(text_of(form->Memo1), "line one\r\nline two");
  EXPECT_EQ(form->text(Field::libav), text_of(form->libav));
}

TEST_F(Win32Display, WorkerCallsAreCarriedOutInOrderOnTheMainThread) {
  start();
  TextRecord status(form->info);
  std::string filter;
  // `filter` needs no lock: the worker writes it before it ends, and the test reads it after
  // join().
  std::atomic<bool> done{false};
  std::thread worker([&] {
    form->set_status("a");
    form->append_log("first");
    form->set_status("b");
    form->append_log("second");
    form->set_frames(" 12");
    filter = form->text(Field::filter);
    form->set_status("c");
    done = true;
  });
  // Pump before joining: the worker's calls are carried out by this thread's messages, so an early
  // join() would leave both threads waiting for each other.
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(status.texts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(status.threads, std::vector<DWORD>(3, ::GetCurrentThreadId()));
  EXPECT_EQ(text_of(form->Memo1), "first\r\nsecond");
  EXPECT_EQ(text_of(form->frames), " 12");
  EXPECT_EQ(filter, text_of(form->filter));
}

// An error of a call is the worker's to handle: it never passes through the
// window's procedure, and the window goes on.
TEST_F(Win32Display, AnErrorOfAWorkerCallReachesTheWorker) {
  start();
  std::atomic<bool> done{false};
  bool thrown = false;
  std::thread worker([&] {
    try {
      // A value outside the enumeration makes text() throw std::out_of_range, here on behalf of
      // the worker.
      form->text(static_cast<Field>(9));
    } catch (const std::out_of_range&) {
      thrown = true;
    }
    done = true;
  });
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(thrown);
  form->set_status("still here");
  EXPECT_EQ(text_of(form->info), "still here");
}

TEST_F(Win32Display, AMessageBoxHoldsTheWorkerUntilItIsClosed) {
  start();
  std::atomic<bool> returned{false};
  // Starts as true so that the test also fails if the action never runs.
  bool returned_while_open = true;
  // The driver's timer runs this on the main thread while the box is open.
  modals.then([&](HWND box) {
    ::Sleep(50);  // time for a worker that did not wait to run on
    returned_while_open = returned;
    // press_ok() only builds the action; the second pair of parentheses carries it out on this
    // box.
    ModalDriver::press_ok()(box);
  });
  std::thread worker([&] {
    form->show_message("Unable to create out.m2v. That's not good at all.", "warning");
    returned = true;
  });
  ASSERT_TRUE(pump_until([&] { return returned.load(); }));
  worker.join();
  EXPECT_FALSE(returned_while_open);
  ASSERT_EQ(modals.seen().size(), 1u);
  const ModalSeen& box = modals.seen()[0];
  EXPECT_EQ(box.kind, "box");
  EXPECT_EQ(box.caption, "warning");
  EXPECT_EQ(box.text, "Unable to create out.m2v. That's not good at all.");
  EXPECT_EQ(box.buttons, 1);
  EXPECT_EQ(box.owner, nullptr) << "the box belongs to the application, not to the window";
}

TEST_F(Win32Display, ClosingTheProgramClosesTheWindowFromEitherThread) {
  start();
  // The worker's request needs the pump below, while the later call on the main thread must have
  // closed the window by the time it returns.
  std::thread worker([&] { form->close_program(); });
  EXPECT_TRUE(pump_until([&] { return form->closed(); }));
  worker.join();
  start();
  form->close_program();
  EXPECT_TRUE(form->closed());
}

// Nothing serves the window's messages here: each call must come back on
// its own, the texts as they were when the window closed.
TEST_F(Win32Display, AClosedWindowAnswersTheWorkerAtOnce) {
  start();
  form->set_text(Field::e_menc, "C:\\tools\\mencoder.exe");
  press('B', VK_MENU);
  ASSERT_TRUE(form->closed());
  // No pump runs while the worker is busy, so a call that still relied on the window's messages
  // would use up the 10 s.
  auto worker = std::async(std::launch::async, [&] {
    form->set_status("after the close");
    form->append_log("a line");
    form->show_message("a box", "nobody sees");
    form->set_text(Field::filter, "-vf crop");
    form->close_program();
    return form->text(Field::e_menc) + "|" + form->text(Field::libav);
  });
  ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(worker.get(), std::string("C:\\tools\\mencoder.exe|") + default_libav_text);
}

TEST_F(Win32Display, ClosingDuringAPassLetsTheWorkerEnd) {
  const WinFakeEncoder fake(dir.file("enc"));
  // Keeps the pass running until release(), so the window closes in the middle of it.
  fake.plan(1, "block");
  write_file(settings_file(), settings_text(fake.path(), "mbd=2", ""));
  const std::string ecl = write_ecl("jobs.ecl", 1);
  start();
  // Queue the answer before the click: the dialog opens while the click is being handled, and its
  // own loop keeps control until it is closed.
  modals.then(ModalDriver::choose(ecl));
  click_at(form->Image2);
  click_at(form->Image1);
  ASSERT_TRUE(pump_until([&] { return fake.calls() >= 1; }, 60000));
  press('B', VK_MENU);
  ASSERT_TRUE(form->closed());
  // Released only after the close, so what the worker reports at the end of the pass meets a
  // window already closed.
  fake.release();
  // No message is served from here on.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (state.encoding.worker_active() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(state.encoding.worker_active()) << "the worker waits for a closed window";
}

TEST_F(Win32Display, SetTextRunsTheChangeHandlerOnlyOnARealChange) {
  start();
  // With the file gone, its return shows that the change handler has saved.
  std::filesystem::remove(settings_file());
  TextRecord changes(form->filter);
  // Setting the text already there must not even send WM_SETTEXT.
  form->set_text(Field::filter, text_of(form->filter));
  EXPECT_TRUE(changes.texts.empty());
  EXPECT_FALSE(settings_exist());
  form->set_text(Field::filter, "-vf crop");
  EXPECT_EQ(changes.texts.size(), 1u);
  EXPECT_TRUE(settings_exist());
  EXPECT_EQ(form->text(Field::filter), "-vf crop");
}

TEST_F(Win32Display, LongLogLinesWrapAndTheLogKeepsEveryLine) {
  start();
  std::string long_line = "\"C:\\Program Files\\mencoder\\mencoder.exe\"";
  // 40 characters for the program and 12 times 28 for the options make 376, too long for one line
  // of the log.
  for (int i = 0; i < 12; ++i) long_line += " -lavcopts vcodec=mpeg2video";
  form->append_log(long_line);
  form->append_log("short");
  // The count is of lines as displayed: without wrapping it would be 2. The text read back has no
  // break where a line wraps.
  EXPECT_GT(::SendMessageA(form->Memo1, EM_GETLINECOUNT, 0, 0), 3) << "the long line wraps";
  EXPECT_EQ(text_of(form->Memo1), long_line + "\r\nshort");
}

TEST_F(Win32Display, TextsPassAsAnsiBytes) {
  start();
  const std::string text = "\xC4nderung \xFC";  // in the ANSI code page 1252
  form->set_text(Field::e_ecl, text);
  EXPECT_EQ(form->text(Field::e_ecl), text);
  // Reading the title as UTF-16 shows that the system took the bytes as ANSI: 0xC4 becomes U+00C4
  // and 0xFC becomes U+00FC.
  wchar_t wide[32] = {};
  ::GetWindowTextW(form->e_ecl, wide, 32);
  EXPECT_EQ(std::wstring(wide), L"\u00C4nderung \u00FC");
}

}  // namespace
}  // namespace kobl::test
