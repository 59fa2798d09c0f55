#include "Accessibility.h"

#include "Link_Label.h"
#include "conv_html.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace ui {

namespace {

// Present in the tree (Qt walks the widgets), but invisible and nameless, so a
// screen reader passes over it.
class Shadow_Interface : public QAccessibleWidget
{
public:
    explicit Shadow_Interface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }

    QString text(QAccessible::Text) const override { return {}; }
};

// The credit: a link whose one action opens the page, as a click does.
class Link_Interface : public QAccessibleWidget
{
public:
    explicit Link_Interface(TLink_Label *link) : QAccessibleWidget(link, QAccessible::Link) {}

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }

    void doAction(const QString &action) override
    {
        if (action == pressAction())
            emit static_cast<TLink_Label *>(widget())->activated();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *verlintaInterfaces(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Qt names each class of the object as its meta-object does, namespace and all.
    if (className == QLatin1StringView(TShadow_Label::staticMetaObject.className()))
        return new Shadow_Interface(widget);
    if (className == QLatin1StringView(TLink_Label::staticMetaObject.className()))
        return new Link_Interface(static_cast<TLink_Label *>(widget));
    // A plain QWidget window is a "client" area to Qt; to a screen reader the
    // main window is a frame like any application's.
    if (className == QLatin1StringView(TForm1::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Window);
    // Plain frames to Qt; a group of controls and two indicators to a person.
    if (className == u"QFrame"_s) {
        const QString name = widget->objectName();
        if (name == u"Panel1"_s)
            return new QAccessibleWidget(widget, QAccessible::Pane);
        if (name == u"Ind_0"_s || name == u"Ind_1"_s)
            // (Qt gives AT-SPI no role for an indicator: read as a label with its state.)
            return new QAccessibleWidget(widget, QAccessible::StaticText);
    }
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(verlintaInterfaces);
}

} // namespace ui
