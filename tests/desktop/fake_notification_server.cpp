// A notification server for the tests: owns org.freedesktop.Notifications
// on the session bus and appends each Notify call to the record file as one
// line, "app<TAB>summary<TAB>body", with a newline in a text written as \n.
// The record file is created once the name is owned, so that a test can
// wait for it. Usage: fake_notification_server RECORD-FILE

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit FakeNotifications(const QString& record) : record_(record) {}

 public slots:
  uint Notify(const QString& app, uint /*replaces*/, const QString& /*icon*/,
              const QString& summary, const QString& body, const QStringList& /*actions*/,
              const QVariantMap& /*hints*/, int /*timeout*/) {
    QFile file(record_);
    const QString line = QStringList{app, summary, body}.join('\t').replace('\n', "\\n") + '\n';
    if (!file.open(QIODevice::Append) || file.write(line.toUtf8()) < 0 || !file.flush())
      std::fprintf(stderr, "fake_notification_server: cannot write %s\n", qPrintable(record_));
    return ++last_id_;
  }
  QStringList GetCapabilities() { return {"body", "body-markup"}; }
  QString GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
    vendor = "KOBL tests";
    version = "1";
    spec_version = "1.2";
    return "fake";
  }
  void CloseNotification(uint /*id*/) {}

 private:
  QString record_;
  uint last_id_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) return std::fprintf(stderr, "usage: fake_notification_server RECORD\n"), 2;
  FakeNotifications server(QString::fromLocal8Bit(argv[1]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject("/org/freedesktop/Notifications", &server,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService("org.freedesktop.Notifications"))
    return std::fprintf(stderr, "fake_notification_server: %s\n",
                        qPrintable(bus.lastError().message())),
           1;
  QFile ready(argv[1]);
  if (!ready.open(QIODevice::Append)) return 1;
  ready.close();
  return application.exec();
}

#include "fake_notification_server.moc"
