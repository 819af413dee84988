/*
 * Edits a document's custom fields, one row each with description, scope, type and value. The type
 * code in a row steers the delegate: it decides how the value is drawn, which editor opens and how
 * the input is read back. setValue() fills in the document's own fields; loadGlobalFields() later
 * adds, once per loaded document, rows for global fields the document lacks, with no value.
 * value() leaves out rows without a value, so an offered field is saved only after the user has
 * filled it in. Scope and type keep their stored form under Qt::UserRole and their translated
 * label under Qt::EditRole.
 */
#include "document/formlist_custom.h"

#include "database/busy.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "widgets/mdatetimeedit.h"
#include "widgets/mdatetimeeditwithcalendar.h"
#include "widgets/mtreeview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QStandardItemModel>

namespace {

// The numbers are the model's column positions; fieldRow() returns its items in this same order,
// so the two must change together.
enum Column { DescriptionColumn = 0, GlobalColumn = 1, TypeColumn = 2, ValueColumn = 3, ColumnCount = 4 };

// These codes are what documents store and what the delegate compares with. They stay
// untranslated; typeName() gives the text to show.
const QString kText = QStringLiteral("Text");
const QString kDate = QStringLiteral("Date");
const QString kBool = QStringLiteral("Bool");
const QString kNumber = QStringLiteral("Number");

QString typeCode(const QModelIndex &index)
{
    // Works from any cell of the row, since the code is taken from the type column beside it. A
    // row without a code yet gives an empty string, which matches none of the types.
    return index.sibling(index.row(), TypeColumn).data(Qt::UserRole).toString();
}

QList<QStandardItem *> fieldRow(const QString &description, bool global, const QString &code)
{
    auto *descriptionItem = new QStandardItem;
    descriptionItem->setData(description, Qt::EditRole);
    auto *globalItem = new QStandardItem;
    globalItem->setData(global, Qt::UserRole);
    globalItem->setData(FORMLIST_CUSTOM::scopeName(global), Qt::EditRole);
    auto *typeItem = new QStandardItem;
    typeItem->setData(code, Qt::UserRole);
    typeItem->setData(FORMLIST_CUSTOM::typeName(code), Qt::EditRole);
    // The value item is left without data on purpose: value() takes that as "not filled in" and
    // skips the row.
    return { descriptionItem, globalItem, typeItem, new QStandardItem };
}

// The validator's locale without group separators, so that a number put
// into the editor reads back as the same number.
QLocale editorLocale(const QLineEdit *edit)
{
    // In a locale with a decimal comma 1234.5 becomes "1234,5" and not "1.234,5". setEditorData()
    // and setModelData() both use this locale, so what one writes the other can read.
    const auto *validator = qobject_cast<const QDoubleValidator *>(edit->validator());
    QLocale locale = validator ? validator->locale() : QLocale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

QLineEdit *dateLineEdit(MDateTimeEditWithCalendar *editor)
{
    // Null when the inner widget is no line edit; both callers allow for that.
    return dynamic_cast<QLineEdit *>(editor->inner());
}

} // namespace

FORMLIST_CUSTOM::FORMLIST_CUSTOM(QWidget *parent) : FORMLIST(parent)
{
    // A view does not take ownership of its delegate, so this list is made its parent and deletes
    // it.
    view()->setItemDelegate(new FORMLIST_CUSTOM_delegate(this));
}

QString FORMLIST_CUSTOM::typeName(const QString &code)
{
    if (code == kText)
        return tr("Text");
    if (code == kDate)
        return tr("Date");
    if (code == kBool)
        return tr("Bool");
    if (code == kNumber)
        return tr("Number");
    // An unknown code only gets this label; the code itself stays in the row under Qt::UserRole,
    // and value() writes it back unchanged.
    return tr("Other");
}

QString FORMLIST_CUSTOM::scopeName(bool global)
{
    return global ? tr("Global") : tr("Local");
}

void FORMLIST_CUSTOM::createModel()
{
    model = new QStandardItemModel(this);
    model->setColumnCount(ColumnCount);
    model->setHeaderData(DescriptionColumn, Qt::Horizontal, tr("Description"), Qt::EditRole);
    model->setHeaderData(GlobalColumn, Qt::Horizontal, tr("Global"), Qt::EditRole);
    model->setHeaderData(TypeColumn, Qt::Horizontal, tr("Type"), Qt::EditRole);
    model->setHeaderData(ValueColumn, Qt::Horizontal, tr("Value"), Qt::EditRole);
}

QString FORMLIST_CUSTOM::listName()
{
    return QStringLiteral("formlist_custom");
}

void FORMLIST_CUSTOM::setValue(const QVariant &list)
{
    if (!model)
        slotCreateModel();
    // Reset so that the next lazyLoad() offers global fields again, this time measured against the
    // new document's own fields.
    globalFieldsLoaded = false;
    // This also takes away the global rows offered for the document loaded before.
    model->removeRows(0, model->rowCount());
    // Only the loaded document's own fields hide a global one; a field of
    // the document loaded before must not.
    ownDescriptions.clear();

    for (const QVariant &element : list.toList()) {
        const QVariantMap map = element.toMap();
        const QString description = map.value(QStringLiteral("description")).toString();
        QList<QStandardItem *> row = fieldRow(description, map.value(QStringLiteral("global")).toBool(),
            map.value(QStringLiteral("type")).toString());
        // A missing "value" gives a null string and leaves the cell without data, so value() drops
        // the field; an empty but non-null text still fills the cell. Numbers and flags arrive
        // here as text too, and the delegate converts them when it draws or edits.
        const QString value = map.value(QStringLiteral("value")).toString();
        if (!value.isNull())
            row.at(ValueColumn)->setData(value, Qt::EditRole);
        model->appendRow(row);
        ownDescriptions.insert(description);
    }
}

QVariant FORMLIST_CUSTOM::value()
{
    QVariantList list;
    if (!model)
        return list;
    for (int row = 0; row < model->rowCount(); ++row) {
        // Rows offered by loadGlobalFields() and left untouched end here, which keeps them out of
        // the document.
        const QVariant value = model->index(row, ValueColumn).data(Qt::DisplayRole);
        if (!value.isValid() || value.isNull())
            continue;
        QVariantMap map;
        map.insert(QStringLiteral("description"), model->index(row, DescriptionColumn).data(Qt::DisplayRole));
        // Scope and type are read from Qt::UserRole: the visible text is a translation, and
        // storing it would tie the document to the user's language.
        map.insert(QStringLiteral("global"), model->index(row, GlobalColumn).data(Qt::UserRole));
        map.insert(QStringLiteral("type"), model->index(row, TypeColumn).data(Qt::UserRole));
        map.insert(QStringLiteral("value"), value);
        list.append(map);
    }
    return list;
}

bool FORMLIST_CUSTOM::isLazyLoaded() const
{
    // True from the moment loading starts, not only when the rows are in.
    return globalFieldsLoaded;
}

void FORMLIST_CUSTOM::lazyLoad()
{
    loadGlobalFields();
}

void FORMLIST_CUSTOM::loadGlobalFields()
{
    if (globalFieldsLoaded)
        return;
    // Set before the query: the request waits in a nested event loop, where
    // another tab change could otherwise start a second one.
    globalFieldsLoaded = true;
    if (!model)
        slotCreateModel();

    Busy::set(true);
    REQUEST request;
    // With group_level 2 the view answers one row for each distinct pair of first key elements,
    // read below as type code and description. A key of ["Number", "Weight"] thus offers an empty
    // Number field called Weight, unless the document already has a field of that description,
    // whatever its type.
    const QVariantMap answer = request.get(QByteArrayLiteral("_design/lists/_view/custom-fields"),
        { qMakePair(QStringLiteral("reduce"), QStringLiteral("true")),
            qMakePair(QStringLiteral("group_level"), QStringLiteral("2")) });
    for (const QVariant &row : answer.value(QStringLiteral("rows")).toList()) {
        const QVariantList key = row.toMap().value(QStringLiteral("key")).toList();
        const QString description = key.value(1).toString();
        if (ownDescriptions.contains(description))
            continue;
        // Offered rows go above the document's own ones, the last of the answer topmost.
        model->insertRow(0, fieldRow(description, true, key.value(0).toString()));
    }
    Busy::set(false);
}

int FORMLIST_CUSTOM_delegate::s_dateFormat = 0;

FORMLIST_CUSTOM_delegate::FORMLIST_CUSTOM_delegate(QObject *parent) : QItemDelegate(parent)
{
    // The format is shared by all delegates and read again whenever one is made, so a changed
    // setting takes effect with the next list built.
    s_dateFormat = MSettings::instance()->value(QStringLiteral("general/datetimeformat"), 0).toInt();
}

void FORMLIST_CUSTOM_delegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Only the value needs its own drawing, because its text depends on the type in another
    // column; the other cells already hold their label.
    if (index.column() != ValueColumn) {
        QItemDelegate::paint(painter, option, index);
        return;
    }

    const QVariant value = index.data(Qt::DisplayRole);
    const QString code = typeCode(index);
    painter->save();
    drawBackground(painter, option, index);
    drawFocus(painter, option, option.rect);

    // option is constant, and the red set below must stay with this one cell, so a copy carries
    // the palette.
    QStyleOptionViewItem copy = option;
    QString text;
    if (code == kDate) {
        const QDate date = value.toDate();
        if (date.isValid()) {
            text = date.toString(dateFormat(s_dateFormat));
        } else {
            // A value such as "next week" is shown as it was typed, in red, so the user sees that
            // it does not read as a date.
            text = value.toString();
            const QBrush red(Qt::red);
            // Each colour group is set, and the highlighted text with it, so the red also shows in
            // a selected row and in an inactive or disabled window.
            for (int group = 0; group < QPalette::NColorGroups; ++group) {
                copy.palette.setBrush(QPalette::ColorGroup(group), QPalette::Text, red);
                copy.palette.setBrush(QPalette::ColorGroup(group), QPalette::HighlightedText, red);
            }
        }
    } else if (code == kBool) {
        text = value.toBool() ? tr("True") : tr("False");
    } else if (code == kText) {
        text = value.toString();
    } else if (code == kNumber) {
        // Six significant digits are for display only: 1234567 is drawn as 1.23457e+06, while the
        // stored value and the editor keep every digit.
        text = QString::number(value.toDouble(), 'g', 6);
    }
    drawDisplay(painter, copy, option.rect, text);
    painter->restore();
}

QWidget *FORMLIST_CUSTOM_delegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() == GlobalColumn) {
        auto *combo = new QComboBox(parent);
        // The flag goes in as item data beside the label, so setEditorData() can find the entry
        // and setModelData() can read it back without comparing translated texts.
        combo->addItem(FORMLIST_CUSTOM::scopeName(false), false);
        combo->addItem(FORMLIST_CUSTOM::scopeName(true), true);
        return combo;
    }
    if (index.column() == TypeColumn) {
        auto *combo = new QComboBox(parent);
        for (const QString &code : { kText, kDate, kBool, kNumber })
            combo->addItem(FORMLIST_CUSTOM::typeName(code), code);
        return combo;
    }
    if (index.column() == ValueColumn) {
        // The editor is chosen from the type at the moment of opening; a type changed afterwards
        // counts from the next opening.
        const QString code = typeCode(index);
        if (code == kDate) {
            auto *edit = new MDateTimeEditWithCalendar(new MDateTimeEdit(nullptr), parent);
            edit->setAutoFillBackground(true);
            edit->setModelIndex(index);
            return edit;
        }
        if (code == kBool) {
            auto *check = new QCheckBox(parent);
            // Without it the cell's drawn text shows through.
            check->setAutoFillBackground(true);
            return check;
        }
        if (code == kText)
            return new QLineEdit(parent);
        if (code == kNumber) {
            auto *edit = new QLineEdit(parent);
            // Besides checking the input, the validator supplies the locale that editorLocale()
            // uses. The editor is its parent and deletes it.
            edit->setValidator(new QDoubleValidator(edit));
            return edit;
        }
    }
    // Descriptions end up here, and so do values whose type is none of the four codes.
    return QItemDelegate::createEditor(parent, option, index);
}

void FORMLIST_CUSTOM_delegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (index.column() == GlobalColumn || index.column() == TypeColumn) {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            const QVariant flag = index.data(Qt::UserRole);
            // The stored value is converted to the type of the combo's item data before the
            // search. A new row has no flag yet, which reads as false and selects Local; a type
            // code not in the list selects nothing.
            combo->setCurrentIndex(combo->findData(
                index.column() == GlobalColumn ? QVariant(flag.toBool()) : QVariant(flag.toString())));
            return;
        }
    }
    if (index.column() == ValueColumn) {
        const QString code = typeCode(index);
        const QVariant value = index.data(Qt::EditRole);
        if (code == kBool) {
            if (auto *check = qobject_cast<QCheckBox *>(editor)) {
                check->setChecked(value.toBool());
                return;
            }
        }
        if (code == kDate) {
            if (auto *edit = qobject_cast<MDateTimeEditWithCalendar *>(editor)) {
                const QDateTime dateTime = value.toDateTime();
                QLineEdit *line = dateLineEdit(edit);
                // Text that is no date stays in the editor to be mended;
                // emptying it there would drop the field on leaving.
                if (dateTime.isValid() || !line)
                    edit->setDateTime(dateTime);
                else
                    line->setText(value.toString());
                return;
            }
        }
        if (code == kNumber) {
            if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
                // A stored number is shown in the editor's locale, which is
                // the one its text is read back with.
                bool ok = false;
                // A loaded number is still text here, such as "12.5". QVariant reads it with a
                // decimal point whatever the user's locale, and the next line turns it into the
                // editor's form, "12,5" where a comma is used.
                const double number = value.toDouble(&ok);
                // The shortest exact form makes opening and leaving the editor harmless: the text
                // reads back as the same double, which the six digits of paint() would not ensure.
                // A value that is no number is shown as it is.
                edit->setText(ok ? editorLocale(edit).toString(number, 'g', QLocale::FloatingPointShortest)
                                 : value.toString());
                return;
            }
        }
    }
    QItemDelegate::setEditorData(editor, index);
}

void FORMLIST_CUSTOM_delegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (index.column() == GlobalColumn) {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            const bool global = combo->currentData().toBool();
            // Both roles have to be set: value() saves the flag, the cell shows the label. Setting
            // one alone would let the screen and the saved document disagree.
            model->setData(index, global, Qt::UserRole);
            model->setData(index, FORMLIST_CUSTOM::scopeName(global), Qt::EditRole);
            return;
        }
    }
    if (index.column() == TypeColumn) {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            const QString code = combo->currentData().toString();
            // The row's value is left as it is; from now on it is drawn and edited according to
            // the new code.
            model->setData(index, code, Qt::UserRole);
            model->setData(index, FORMLIST_CUSTOM::typeName(code), Qt::EditRole);
            return;
        }
    }
    if (index.column() == ValueColumn) {
        const QString code = typeCode(index);
        if (code == kBool) {
            if (auto *check = qobject_cast<QCheckBox *>(editor)) {
                model->setData(index, check->isChecked(), Qt::EditRole);
                return;
            }
        }
        if (code == kDate) {
            if (auto *edit = qobject_cast<MDateTimeEditWithCalendar *>(editor)) {
                const QDateTime dateTime = edit->dateTime();
                const QLineEdit *line = dateLineEdit(edit);
                // Without a line edit the text counts as empty, so an invalid date then clears the
                // field.
                const QString text = line ? line->text() : QString();
                // Text that does not read as a date is kept as typed (and
                // drawn red); only an emptied editor clears the field.
                if (dateTime.isValid())
                    model->setData(index, dateTime, Qt::EditRole);
                else if (!text.isEmpty())
                    model->setData(index, text, Qt::EditRole);
                else
                    model->setData(index, QVariant(), Qt::EditRole);
                return;
            }
        }
        if (code == kNumber) {
            if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
                bool ok = false;
                // Read with the locale the text was shown in: where the comma is the decimal sign,
                // "1234,5" gives 1234.5. The cell then holds a double instead of the loaded text.
                const double number = editorLocale(edit).toDouble(edit->text(), &ok);
                model->setData(index, ok ? number : 0.0, Qt::EditRole);
                return;
            }
        }
    }
    // Descriptions and Text values are stored by the base class just as the editor holds them.
    QItemDelegate::setModelData(editor, model, index);
}
