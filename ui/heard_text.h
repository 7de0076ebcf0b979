// Morse text heard while listening, put at the end of a box as it comes.
#pragma once

class QString;
class QTextEdit;

namespace keytalk {

// A listening run is one undo step, as long as nothing else edits the box
// in between; an edit of the user's own stays a step of its own.
class HeardText {
public:
    explicit HeardText(QTextEdit& box) : box_(box) {}

    // The next text heard starts a step of its own.
    void startRun() { revision_ = -1; }

    // Appends `morse` at the end of the box, kept apart from a group the box
    // already ends with.
    void append(const QString& morse);

private:
    QTextEdit& box_;
    // The document's revision right after the last text heard went in; the
    // next text joins that undo step while the document still has it.
    int revision_ = -1;
};

}  // namespace keytalk
