#ifndef ORVI_WIDGETS_MTEXTEDIT_H
#define ORVI_WIDGETS_MTEXTEDIT_H

#include <QTextEdit>

// The rich-text edit that keeps pictures inside the text: an image pasted,
// dropped or chosen is stored in the document as a base64 data URL, so the
// saved HTML carries it without an attachment. Its document loads no file
// that the HTML names (SafeTextDocument).
class MTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit MTextEdit(QWidget *parent = nullptr);

    // Inserts image at the cursor, encoded in the named format ("JPG",
    // "PNG", ...).
    void embedImage(const QImage &image, const QString &format);

    // The data URL of an image: "data:image/<n>.<format>;base64,<data>" with
    // a line feed after every 80th character of the base64 text.
    static QString dataUrl(const QByteArray &encoded, const QString &format);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};

#endif
