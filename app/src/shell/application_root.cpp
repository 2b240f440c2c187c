#include "shell/application_root.hpp"

#include <QCoro/QCoroTask>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

#include "bindings/engine_carrier.hpp"
#include "bindings/engine_lib.hpp"

namespace carvolane::app {

namespace {

QString interfaceText() {
  return QString::number(static_cast<std::uint32_t>(kExpectedInterfaceHash), 16).toUpper();
}

// Stands in for the dashboard's start-up until the shell exists: it owns no
// controllers, only opens the engine and says how that went.
class StartupRoot final : public ApplicationRoot {
 public:
  explicit StartupRoot(ApplicationStart start) : start_(std::move(start)) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* name = new QLabel(QStringLiteral("Carvolane"), this);
    name->setObjectName(QStringLiteral("applicationName"));
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 2.5);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QStringLiteral(CARVOLANE_VERSION_TEXT)), this);
    version->setObjectName(QStringLiteral("applicationVersion"));
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    status_ = new QLabel(QStringLiteral("Opening the engine\u2026"), this);
    status_->setObjectName(QStringLiteral("engineStatus"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);
    layout->addStretch(2);

    EngineLib& engine = EngineLib::instance();
    // A second root in the same thread (tests, a rebuilt window) finds the
    // library already bound; binding again would be refused.
    if (engine.isInitialized()) {
      showReady();
    } else {
      QCoro::connect(engine.init(), this, [this](const EngineStatus& status) {
        if (status) showReady();
        else showFailure(status.text());
      });
    }
  }

 private:
  void showReady() {
    const auto api = EngineLib::instance().api();
    const QString where = api ? QString::fromStdString((*api)->path()) : QString();
    status_->setText(QStringLiteral("Engine ready (interface %1)\n%2").arg(interfaceText(), where));
  }

  void showFailure(const std::string& reason) {
    std::fprintf(stderr, "Failed to start the engine: %s\n", reason.c_str());
    std::fflush(stderr);
    setObjectName(QStringLiteral("startupError"));
    status_->setText(QStringLiteral("Carvolane could not start.\n%1").arg(QString::fromStdString(reason)));
    QPalette warn = status_->palette();
    warn.setColor(QPalette::WindowText, QColor(0xB0, 0x20, 0x20));
    status_->setPalette(warn);
  }

  ApplicationStart start_;
  QLabel* status_ = nullptr;
};

}  // namespace

std::unique_ptr<ApplicationRoot> createApplicationRoot(ApplicationStart start) {
  return std::make_unique<StartupRoot>(std::move(start));
}

}  // namespace carvolane::app
