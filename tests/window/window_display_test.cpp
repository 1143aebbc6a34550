// The display operations that the core uses, called on the main thread and
// from a worker thread, which must wait for each call in turn.

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <atomic>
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
