// The check tree and its data-aware heir, driven by mouse and keys as a user drives them.

#include "zorlinchecktree.h"

#include "dataset/dataset.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

namespace {

// A tree "A(A1, A2(A21, A22)), B" with every mark unchecked.
struct Fixture
{
    // The tree owns its nodes and deletes them with itself, so the plain pointers below need no
    // cleanup and must not be used after the fixture is gone.
    TZorlinCheckTree tree;
    QTreeWidgetItem *a, *a1, *a2, *a21, *a22, *b;
    Fixture()
    {
        a = new QTreeWidgetItem(&tree, {QStringLiteral("A")});
        a1 = new QTreeWidgetItem(a, {QStringLiteral("A1")});
        a2 = new QTreeWidgetItem(a, {QStringLiteral("A2")});
        a21 = new QTreeWidgetItem(a2, {QStringLiteral("A21")});
        a22 = new QTreeWidgetItem(a2, {QStringLiteral("A22")});
        b = new QTreeWidgetItem(&tree, {QStringLiteral("B")});
        // A node under a closed parent has no place in the viewport, so a click on A21 or A22
        // needs both levels above it open.
        tree.expandAll();
        tree.resize(300, 300);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QCoreApplication::processEvents(); // painting gives every node its empty box
    }
    QTreeWidgetItem *node(const QString &name) const
    {
        // The exact match keeps "A" from finding "A1". A name the tree does not hold gives a null
        // pointer, so names in the test rows must be spelled as in the constructor.
        return tree.findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    }
    void click(QTreeWidgetItem *n, Qt::KeyboardModifiers mods = {})
    {
        // Aims at the middle of the mark, because a click elsewhere in the row is expected to
        // select without toggling.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, mods, tree.markRect(n).center());
    }
    void space(QTreeWidgetItem *n, Qt::KeyboardModifiers mods = {})
    {
        // Space acts on the current node, so the node is made current before the key is sent.
        tree.setCurrentItem(n);
        QTest::keyClick(&tree, Qt::Key_Space, mods);
    }
    // Marks of A A1 A2 A21 A22 B as digits (1 unchecked, 2 checked, 3 partial, 0 none).
    QString marks() const
    {
        // The order of nodes is fixed and shared with the start strings of toggle(): "313211"
        // reads A partial, A1 unchecked, A2 partial, A21 checked, A22 and B unchecked.
        QString s;
        for (QTreeWidgetItem *n : {a, a1, a2, a21, a22, b})
            s += QString::number(int(tree.nodeState(n)));
        return s;
    }
};

} // namespace

// Qt Test runs a slot once for each row of its _data partner. Every run builds its own tree, and
// the data-aware ones their own data set, so no row depends on what an earlier one left behind.
class TestCheckTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Clicks and Space with the spreading rules; the start marks are set without spreading.
    void toggle_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("node");
        QTest::addColumn<bool>("space");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("spread"); // UpdateChild and UpdateParent
        QTest::addColumn<QString>("marks");
        QTest::newRow("click checks down") << "111111"
                                           << "A" << false << false << true << "222221";
        // A21 becomes checked while A22 is not, so A2 turns partial; a partial child then makes A
        // partial as well, which gives 313211.
        QTest::newRow("one of two siblings") << "111111"
                                             << "A21" << false << false << true << "313211";
        // The start marks need not agree with each other: A is unchecked above a partial A2.
        // Checking A22 completes A2, and A becomes partial because A1 is still unchecked.
        QTest::newRow("both siblings") << "113211"
                                       << "A22" << false << false << true << "312221";
        // Mouse and keyboard differ on a partial mark: from the same start the click clears the
        // branch here, while Space in the next row fills it.
        QTest::newRow("click on partial unchecks") << "313211"
                                                   << "A" << false << false << true << "111111";
        QTest::newRow("space on partial checks") << "313211"
                                                 << "A" << true << false << true << "222221";
        // Unchecking A1 takes nothing from A2 and its children; A alone falls back to partial, so
        // 222221 becomes 312221.
        QTest::newRow("space on checked") << "222221"
                                          << "A1" << true << false << true << "312221";
        QTest::newRow("no spreading") << "111111"
                                      << "A2" << false << false << false << "112111";
        // Shift works in both directions with the two switches off: down to A21 and A22, and up to
        // A, which turns partial.
        QTest::newRow("shift spreads anyway") << "111111"
                                              << "A2" << false << true << false << "312221";
        QTest::newRow("shift space") << "111111"
                                     << "A2" << true << true << false << "312221";
    }
    void toggle()
    {
        QFETCH(QString, start);
        QFETCH(QString, node);
        QFETCH(bool, space);
        QFETCH(bool, shift);
        QFETCH(bool, spread);
        QFETCH(QString, marks);
        Fixture f;
        const QList<QTreeWidgetItem *> all{f.a, f.a1, f.a2, f.a21, f.a22, f.b};
        // The digit is cast straight to the state, so the digits in the strings must stay equal to
        // the values of TZorlinCheckState. Both strings and this list use the node order of
        // marks().
        for (int i = 0; i < all.size(); ++i)
            f.tree.setState(f.tree.absoluteIndexOf(all[i]), TZorlinCheckState(start.at(i).digitValue()));
        // Set after the start marks, so that the rules under test apply to the user's action and
        // not to the preparation.
        f.tree.UpdateChild = f.tree.UpdateParent = spread;
        // The spies are created after the start marks are in place, so they count the signals of
        // the one click or key press.
        QSignalSpy changed(&f.tree, &TZorlinCheckTree::OnCheckChanged);
        QSignalSpy clicked(&f.tree, &TZorlinCheckTree::OnStateClick);
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        if (space)
            f.space(f.node(node), mods);
        else
            f.click(f.node(node), mods);
        QCOMPARE(f.marks(), marks);
        // One action gives one signal however many marks it changes: "click checks down" turns
        // five marks and still counts 1.
        QCOMPARE(changed.count(), 1);
        // The state click signal belongs to the mouse; toggling with Space must not send it.
        QCOMPARE(clicked.count(), space ? 0 : 1);
    }

    // A read-only tree ignores clicks and Space; a click beside the mark only selects.
    void readOnly()
    {
        Fixture f;
        f.tree.setReadOnly(true);
        f.click(f.a);
        f.space(f.b);
        // Writing is allowed again before the last click, so that what keeps the marks unchanged
        // is the place of the click and not the read-only flag.
        f.tree.setReadOnly(false);
        // Five pixels inside the right end of A1's row, well away from its mark.
        QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {},
                          f.tree.visualItemRect(f.a1).topRight() + QPoint(-5, 5));
        QCOMPARE(f.marks(), QStringLiteral("111111"));
    }

    // The data-aware tree over records (Autoid, ParentId, Name, Chk).
    void dbTree_data()
    {
        QTest::addColumn<QString>("rows"); // key,parent,name;...
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("shown"); // names, indented by one dot per level
        // A record that names itself as parent is a top record; with a group name set, the top
        // records hang under an extra root node that carries this name.
        QTest::newRow("own parents under a root") << "1,1,A;2,2,B;3,3,C"
                                                  << "所有组"
                                                  << "所有组 .A .B .C";
        // A is record 2 and B is record 3, yet B is listed first: children come out in reverse
        // record order, while top records keep theirs.
        QTest::newRow("siblings reversed") << "1,1,P;2,1,A;3,1,B"
                                           << ""
                                           << "P .B .A";
        QTest::newRow("parent 0 under a root") << "4,0,X;5,5,Y"
                                               << "所有组"
                                               << "所有组 .X .Y";
        // No record has key 0, so parent 0 leads nowhere and both records stand at the top.
        QTest::newRow("parent 0 without root") << "4,0,X;5,0,Y"
                                               << ""
                                               << "X Y";
        // The key "x" counts as 0, which makes X its own parent and therefore a top record. Y
        // names parent 0 and so finds X, unlike in the row before.
        QTest::newRow("not a number is key 0") << "x,0,X;5,0,Y"
                                               << ""
                                               << "X .Y";
        // A and B name each other as parent, so neither hangs under a top record. They must still
        // be shown, after C: A is put at the top and B below it.
        QTest::newRow("cycle") << "1,2,A;2,1,B;3,3,C"
                               << ""
                               << "C A .B";
    }
    void dbTree()
    {
        QFETCH(QString, rows);
        QFETCH(QString, group);
        QFETCH(QString, shown);
        vds::DataSet ds;
        // Keys are text fields here, since an integer field could not hold the "x" of one of the
        // rows.
        ds.addField(QStringLiteral("Autoid"), vds::FieldType::String);
        ds.addField(QStringLiteral("ParentId"), vds::FieldType::String);
        ds.addField(QStringLiteral("Name"), vds::FieldType::String);
        ds.createDataSet();
        for (const QString &row : rows.split(QLatin1Char(';'))) {
            const QStringList v = row.split(QLatin1Char(','));
            ds.append();
            ds.setValue(QStringLiteral("Autoid"), v[0]);
            ds.setValue(QStringLiteral("ParentId"), v[1]);
            ds.setValue(QStringLiteral("Name"), v[2]);
            ds.post();
        }
        // Records count from 0, so this is the second one; a load that left the cursor on the
        // first or last of three records would be noticed.
        ds.moveTo(1);
        TZorlinDBCheckTree tree;
        tree.KeyField = QStringLiteral("Autoid");
        tree.ParentField = QStringLiteral("ParentId");
        tree.ListField = QStringLiteral("Name");
        tree.GroupName = group;
        tree.setDataSource(&ds);
        int scrolls = 0;
        // Hooked up after the move above and before activation, so it counts the scrolls that
        // loading itself would cause.
        ds.afterScroll = [&](vds::DataSet &) { ++scrolls; };
        tree.setActive(true);
        QVERIFY(tree.isActive());
        QStringList got;
        for (int i = 0; i < tree.nodeCount(); ++i) {
            QTreeWidgetItem *n = tree.nodeAt(i);
            int level = 0;
            for (QTreeWidgetItem *p = n->parent(); p; p = p->parent())
                ++level;
            got << QString(level, QLatin1Char('.')) + n->text(0);
        }
        QCOMPARE(got.join(QLatin1Char(' ')), shown);
        // Loading leaves the cursor where it was, and shows that record selected.
        QCOMPARE(ds.recNo(), 1);
        QCOMPARE(scrolls, 0);
        // recIndex counts from 1 while recNo() counts from 0, so cursor position 1 belongs to
        // entry 2.
        QCOMPARE(tree.entryOf(tree.currentItem())->recIndex, 2);
        // Selecting a node moves the data set to its record; the root stands for the first record.
        tree.setCurrentItem(tree.nodeAt(0));
        // In the "cycle" row the first node is C, with recIndex 3, so the cursor must stand at 2.
        // A root has no record index above 0 and expects position 0.
        QCOMPARE(ds.recNo(),
                 tree.entryOf(tree.nodeAt(0))->recIndex > 0 ? tree.entryOf(tree.nodeAt(0))->recIndex - 1 : 0);
        // A renamed record shows its new text at once.
        ds.moveTo(1);
        ds.edit();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("新名"));
        ds.post();
        QCOMPARE(tree.currentItem()->text(0), QStringLiteral("新名"));
    }

    // Marks from the check field; clicking writes the mark back into the record (not posted).
    void dbTreeCheckField()
    {
        vds::DataSet ds;
        ds.addField(QStringLiteral("Autoid"), vds::FieldType::Integer);
        ds.addField(QStringLiteral("ParentId"), vds::FieldType::Integer);
        ds.addField(QStringLiteral("Name"), vds::FieldType::String);
        ds.addField(QStringLiteral("Chk"), vds::FieldType::Boolean);
        ds.createDataSet();
        // Key 1 is its own parent and holds keys 2 and 3, of which just key 2 is checked.
        for (auto [k, p, c] : {std::tuple{1, 1, false}, {2, 1, true}, {3, 1, false}}) {
            ds.append();
            ds.setValue(QStringLiteral("Autoid"), k);
            ds.setValue(QStringLiteral("ParentId"), p);
            ds.setValue(QStringLiteral("Name"), QStringLiteral("N%1").arg(k));
            ds.setValue(QStringLiteral("Chk"), c);
            ds.post();
        }
        TZorlinDBCheckTree tree;
        tree.KeyField = QStringLiteral("Autoid");
        tree.ParentField = QStringLiteral("ParentId");
        tree.ListField = QStringLiteral("Name");
        tree.CheckField = QStringLiteral("Chk");
        tree.setDataSource(&ds);
        tree.resize(300, 300);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        tree.setActive(true);
        tree.expandAll();
        QCoreApplication::processEvents();
        // Record 1 stores false, but its node shows partial because one of its two children is
        // checked: a parent's mark comes from its children.
        QCOMPARE(tree.nodeState(tree.nodeOfKey(1)), csPartiallyChecked);
        QTreeWidgetItem *three = tree.nodeOfKey(3);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.markRect(three).center());
        // With key 3 checked both children are checked, so the parent goes from partial to
        // checked.
        QCOMPARE(tree.nodeState(tree.nodeOfKey(1)), csChecked);
        QCOMPARE(ds.state(), vds::State::Edit);
        QCOMPARE(ds.value(QStringLiteral("Autoid")).toInt(), 1); // the parent was written last
        ds.post();
        // Row 2, counted from 0, is key 3. Its mark was written before the cursor went on to the
        // parent and must have survived that move.
        QCOMPARE(ds.valueAt(2, ds.indexOf(QStringLiteral("Chk"))).toBool(), true);
    }

    // Only a label the user edits reaches the record: icons, colours and fonts set on a node write nothing.
    void dbTreeWritesOnlyLabelEdits()
    {
        vds::DataSet ds;
        ds.addField(QStringLiteral("Autoid"), vds::FieldType::Integer);
        ds.addField(QStringLiteral("ParentId"), vds::FieldType::Integer);
        ds.addField(QStringLiteral("Name"), vds::FieldType::String);
        ds.createDataSet();
        for (int k : {1, 2}) {
            ds.append();
            ds.setValue(QStringLiteral("Autoid"), k);
            ds.setValue(QStringLiteral("ParentId"), k);
            ds.setValue(QStringLiteral("Name"), QStringLiteral("N%1").arg(k));
            ds.post();
        }
        TZorlinDBCheckTree tree;
        tree.KeyField = QStringLiteral("Autoid");
        tree.ParentField = QStringLiteral("ParentId");
        tree.ListField = QStringLiteral("Name");
        tree.setDataSource(&ds);
        tree.resize(300, 300);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        tree.setActive(true);
        QSignalSpy edited(&tree, &TZorlinCheckTree::OnEdited);
        QTreeWidgetItem *two = tree.nodeOfKey(2);
        // Puts the data set on the node's record, so a mistaken write would have a record to land
        // in.
        tree.setCurrentItem(two);
        // Qt reports a changed icon or colour through the same item signal as a changed text, so
        // the tree has to tell them apart. Both the current node and another one are tried.
        two->setIcon(0, tree.style()->standardIcon(QStyle::SP_DirOpenIcon));
        two->setForeground(0, Qt::red);
        tree.nodeOfKey(1)->setIcon(0, tree.style()->standardIcon(QStyle::SP_DirClosedIcon));
        QCOMPARE(ds.state(), vds::State::Browse);
        QCOMPARE(edited.count(), 0);

        tree.editItem(two, 0);
        // Item views create their editor as a child of the viewport, so that is where it is looked
        // up.
        auto *editor = tree.viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("新名"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits the text through the event loop after Return, so the signal has to
        // be waited for.
        QTRY_COMPARE(edited.count(), 1);
        QCOMPARE(ds.state(), vds::State::Edit);
        QCOMPARE(ds.value(QStringLiteral("Autoid")).toInt(), 2);
        QCOMPARE(ds.value(QStringLiteral("Name")).toString(), QStringLiteral("新名"));
    }

    void activationErrors_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("error");
        // The texts are compared whole, so their wording and punctuation count, including the
        // missing full stop after "ListField".
        QTest::newRow("key") << "key" << true << "Please set the keyfield.";
        QTest::newRow("parent") << "parent" << true << "Please set the ParentField.";
        QTest::newRow("list") << "list" << true << "Please set the ListField";
        QTest::newRow("closed") << "" << false << "Cannot open dataset!";
    }
    void activationErrors()
    {
        QFETCH(QString, missing);
        QFETCH(bool, open);
        QFETCH(QString, error);
        vds::DataSet ds;
        ds.addField(QStringLiteral("Autoid"), vds::FieldType::Integer);
        // Without this call the data set has its field but stays closed, which is the state the
        // "closed" row needs.
        if (open)
            ds.createDataSet();
        TZorlinDBCheckTree tree;
        // At most one name is left empty per row, so the message can be tied to it. One field
        // serves all three names, since these rows fail before any record is read.
        tree.KeyField = missing == QLatin1String("key") ? QString() : QStringLiteral("Autoid");
        tree.ParentField = missing == QLatin1String("parent") ? QString() : QStringLiteral("Autoid");
        tree.ListField = missing == QLatin1String("list") ? QString() : QStringLiteral("Autoid");
        tree.setDataSource(&ds);
        // Stays empty if nothing is thrown, and then the comparison with the expected text fails.
        QString got;
        try {
            tree.setActive(true);
        } catch (const ETreeViewError &e) {
            got = e.text();
        }
        QCOMPARE(got, error);
        QVERIFY(!tree.isActive());
    }
};

QTEST_MAIN(TestCheckTree)
#include "tst_checktree.moc"
