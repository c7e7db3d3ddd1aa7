#include "host/gui/views/QueryService.h"

#include <QMetaObject>

#include "host/gui/base/QtText.h"
#include "web/Json.h"

namespace vostra::gui {

TQuery::TQuery(QObject* parent) : QObject(parent) {}

TQuery::~TQuery() {
  // The plug-in's workers stop calling here before the object goes; events already posted die
  // with it.
  core_.reset();
}

void TQuery::cancel() {
  if (core_) core_->Cancel();
}

TQueryService::TQueryService(std::unique_ptr<host::TPluginBridge> bridge, QObject* parent)
    : QObject(parent), bridge_(std::move(bridge)) {
  qRegisterMetaType<host::TEngineOutcome>();
}

TQueryService::~TQueryService() = default;

std::unique_ptr<TQuery> TQueryService::Start(host::QueryKind kind, host::TQueryRequest request) {
  std::unique_ptr<TQuery> query(new TQuery);
  // The events come on the plug-in's workers: each is carried to the window thread, where the
  // query (if it is still there) signals it.
  TQuery* self = query.get();
  const auto post = [self](auto fn) {
    QMetaObject::invokeMethod(self, std::move(fn), Qt::QueuedConnection);
  };
  host::TPluginQuery::Events events;
  events.begun = [post, self](std::u16string_view engine) {
    post([self, name = Q(std::u16string(engine))] { emit self->begun(name); });
  };
  events.answered = [post, self](std::u16string_view document, bool stored) {
    const auto parsed = web::JsonValue::Parse(document);
    const QString engine = parsed ? Q(parsed->S("EngineName")) : QString();
    post([self, engine, text = Q(std::u16string(document)), stored] {
      emit self->answered(engine, text, stored);
    });
  };
  events.outcome = [post, self](const host::TEngineOutcome& outcome) {
    post([self, outcome] { emit self->outcome(outcome); });
  };
  events.finished = [post, self] {
    post([self] {
      self->finished_ = true;
      emit self->finished();
    });
  };
  query->core_ =
      host::TPluginQuery::Start(bridge_->Binding(kind), std::move(request), std::move(events));
  return query;
}

}  // namespace vostra::gui
