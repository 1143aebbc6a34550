// The display operations that the core uses, called on the main thread and
// from a worker thread, which must wait for each call in turn.

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "window/window_fixture.h"

namespace kobl::test {
namespace {

using WindowDisplay = WindowTest;

// Runs `work` on a thread of its own while the main thread serves the
// window, and waits for it to end.
void on_worker(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  while (!done) QTest::qWait(5);
  worker.join();
}

TEST_F(WindowDisplay, OnTheMainThreadEachCallActsAtOnce) {
  start();
  form->set_status(" info >> now");
  form->set_frames(" 250");
  form->append_log("line one");
  EXPECT_EQ(form->info->text(), " info >> now");
  EXPECT_EQ(form->frames->text(), " 250");
  EXPECT_EQ(form->Memo1->toPlainText(), "line one");
  EXPECT_EQ(form->text(Field::libav), form->libav->text().toStdString());
}

TEST_F(WindowDisplay, WorkerCallsAreCarriedOutInOrderOnTheMainThread) {
  start();
  QSignalSpy status(form->info, &QLineEdit::textChanged);
  std::vector<bool> on_main_thread;
  QObject::connect(form->info, &QLineEdit::textChanged,
                   [&] { on_main_thread.push_back(QThread::currentThread() == form->thread()); });
  std::string filter;
  on_worker([&] {
    form->set_status("a");
    form->append_log("first");
    form->set_status("b");
    form->append_log("second");
    form->set_frames(" 12");
    filter = form->text(Field::filter);
    form->set_status("c");
  });
  ASSERT_EQ(status.count(), 3);
  EXPECT_EQ(status[0][0].toString(), "a");
  EXPECT_EQ(status[1][0].toString(), "b");
  EXPECT_EQ(status[2][0].toString(), "c");
  EXPECT_EQ(on_main_thread, std::vector<bool>(3, true));
  EXPECT_EQ(form->Memo1->toPlainText(), "first\nsecond");
  EXPECT_EQ(form->frames->text(), " 12");
  EXPECT_EQ(filter, form->filter->text().toStdString());
}

TEST_F(WindowDisplay, AMessageBoxHoldsTheWorkerUntilItIsClosed) {
  start();
  std::atomic<bool> returned{false};
  bool returned_while_open = true;
  modals.then([&](QWidget* modal) {
    QTest::qWait(50);  // time for a worker that did not wait to run on
    returned_while_open = returned;
    ModalDriver::press_ok()(modal);
  });
  on_worker([&] {
    form->show_message("Unable to create out.m2v. That's not good at all.", "warning");
    returned = true;
  });
  EXPECT_FALSE(returned_while_open);
  ASSERT_EQ(modals.seen().size(), 1u);
  const ModalSeen& box = modals.seen()[0];
  EXPECT_EQ(box.kind, "box");
  EXPECT_EQ(box.name, "warning");
  EXPECT_EQ(box.text, "Unable to create out.m2v. That's not good at all.");
  EXPECT_EQ(box.buttons, 1);
  EXPECT_FALSE(box.owned) << "the box belongs to the application, not to the window";
}

TEST_F(WindowDisplay, ClosingTheProgramClosesTheWindowFromEitherThread) {
  start();
  on_worker([&] { form->close_program(); });
  EXPECT_FALSE(form->isVisible());
  start();
  form->close_program();
  QTRY_VERIFY(!form->isVisible());
}

// Waits for `flag` without serving the window's events, as a program whose
// message loop has ended: only a call answered at once can set it.
bool set_without_events(const std::atomic<bool>& flag) {
  for (int i = 0; i < 500 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return flag;
}

// Once the window is closing, the worker's waiting call and every later one
// are answered at once, so that it can end and be joined; text() gives the
// field's bytes. Every way of closing counts.
TEST_F(WindowDisplay, AClosingWindowAnswersTheWorkersCallsAtOnce) {
  const struct {
    const char* name;
    bool by_worker;
    std::function<void(TForm1&)> close;
  } cases[] = {
      {"the exit button, which Alt+B clicks", false, [](TForm1& f) { f.exitbtn->click(); }},
      {"the close button", false, [](TForm1& f) { f.close(); }},
      {"the automatic close", true, [](TForm1& f) { f.close_program(); }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    start();
    form->libav->setText("mbd=2:caf\u00e9");
    std::atomic<bool> waiting{false}, ended{false};
    std::string libav;
    std::thread worker([&] {
      if (row.by_worker) row.close(*form);
      waiting = true;
      form->set_status("encoding finished :)");
      form->show_message("no box once closing", "warning");
      libav = form->text(Field::libav);
      form->append_log("last line");
      ended = true;
    });
    if (row.by_worker) {
      QTRY_VERIFY(!form->isVisible());
    } else {
      ASSERT_TRUE(set_without_events(waiting));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the call is waiting
      row.close(*form);
      ASSERT_FALSE(form->isVisible());
    }
    EXPECT_TRUE(set_without_events(ended)) << "the worker still waits for a closed window";
    while (!ended) QTest::qWait(10);  // lets a waiting worker end, so that it can be joined
    worker.join();
    EXPECT_EQ(libav, QString("mbd=2:caf\u00e9").toLocal8Bit().toStdString());
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(modals.seen().empty());
  }
}

// The error of a call made on the window's thread is the worker's: it does
// not wait for ever, and the hand-over goes on.
TEST_F(WindowDisplay, AnErrorOfAWorkersCallReachesTheWorker) {
  start();
  std::string error;
  on_worker([&] {
    try {
      form->text(static_cast<Field>(7));
    } catch (const std::out_of_range& e) {
      error = e.what();
    }
    form->set_status("after the error");
  });
  EXPECT_EQ(error, "no such field: 7");
  EXPECT_EQ(form->info->text(), "after the error");
}

TEST_F(WindowDisplay, SetTextRunsTheChangeHandlerOnlyOnARealChange) {
  start();
  std::filesystem::remove(settings_file());
  QSignalSpy changes(form->filter, &QLineEdit::textChanged);
  form->set_text(Field::filter, form->filter->text().toStdString());
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(settings_exist());
  form->set_text(Field::filter, "-vf crop");
  EXPECT_EQ(changes.count(), 1);
  EXPECT_TRUE(settings_exist());
  EXPECT_EQ(form->text(Field::filter), "-vf crop");
  // Two Latin-1 bytes that show alike are still another text.
  form->set_text(Field::filter, "caf\xE9");
  form->set_text(Field::filter, "caf\xEA");
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(read_file(settings_file()),
            settings_text(form->text(Field::e_menc), form->text(Field::libav), "caf\xEA"));
}

TEST_F(WindowDisplay, LongLogLinesWrapAndTheLogKeepsEveryLine) {
  start();
  std::string long_line = "\"/usr/bin/mencoder\"";
  for (int i = 0; i < 12; ++i) long_line += " -lavcopts vcodec=mpeg2video";
  form->append_log(long_line);
  form->append_log("short");
  QTextBlock first = form->Memo1->document()->firstBlock();
  QTRY_VERIFY(first.layout()->lineCount() > 1);
  EXPECT_EQ(form->Memo1->toPlainText().toStdString(), long_line + "\nshort");
}

TEST_F(WindowDisplay, TextsPassAsLocalEightBitBytes) {
  start();
  const std::string text = QString("Änderung ü").toLocal8Bit().toStdString();
  form->set_text(Field::e_ecl, text);
  EXPECT_EQ(form->e_ecl->text(), "Änderung ü");
  EXPECT_EQ(form->text(Field::e_ecl), text);
}

}  // namespace
}  // namespace kobl::test
