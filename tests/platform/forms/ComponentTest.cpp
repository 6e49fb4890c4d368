/*
 * Checks who frees, finds and influences whom in the component tree. A component has an owner,
 * which frees it and looks it up by name, and a control may also have a parent, which shows it and
 * frees it as well. The tracked classes write their names to a log on destruction, so the tests
 * can compare both the order and the number of deletions. The log is kept by reference and is
 * therefore declared before the owner or form that outlives the test body's last statement.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormsTestSupport.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"

namespace {

// Records the order in which components go.
class Tracked : public TComponent {
  public:
    Tracked(TComponent* owner, std::string name, std::vector<std::string>& log)
        : TComponent(owner), log_(log) {
        SetName(std::move(name));
    }
    // Runs before the base destructor, while the name can still be read.
    ~Tracked() override { log_.push_back(Name()); }

  private:
    std::vector<std::string>& log_;
};

// The same log for a control with a parent. The name is set by the test, since the constructor
// takes none.
class TrackedButton : public TButton {
  public:
    TrackedButton(TComponent* owner, std::vector<std::string>& log) : TButton(owner), log_(log) {}
    ~TrackedButton() override { log_.push_back(Name()); }

  private:
    std::vector<std::string>& log_;
};

using ComponentTest = FormsTest;

TEST_F(ComponentTest, OwnerFreesComponentsLastFirst) {
    std::vector<std::string> log;
    {
        TComponent owner(nullptr);
        new Tracked(&owner, "First", log);
        auto* second = new Tracked(&owner, "Second", log);
        new Tracked(second, "Inner", log);
        new Tracked(&owner, "Third", log);
        // Inner belongs to Second, so it is not counted here.
        EXPECT_EQ(owner.ComponentCount(), 3);
    }
    // Each destructor body runs before its own components go.
    EXPECT_EQ(log, (std::vector<std::string>{"Third", "Second", "Inner", "First"}));
}

TEST_F(ComponentTest, FreedComponentLeavesItsOwner) {
    std::vector<std::string> log;
    TComponent owner(nullptr);
    auto* a = new Tracked(&owner, "A", log);
    new Tracked(&owner, "B", log);
    // Deleting a component directly must take it off the owner's list, or the owner would free it
    // again at the end of the test.
    delete a;
    ASSERT_EQ(owner.ComponentCount(), 1);
    // The list closes up, so B moves from index 1 to 0.
    EXPECT_EQ(owner.Components(0)->Name(), "B");
    EXPECT_EQ(owner.FindComponent("A"), nullptr);
}

TEST_F(ComponentTest, NamesAreUniquePerOwnerIgnoringCase) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    a->SetName("OkButton");
    auto* b = new TComponent(&owner);
    // Differs from the name of a only in case, which counts as taken.
    EXPECT_THROW(b->SetName("okbutton"), EComponentError);
    // Names must be identifiers: no leading digit and no spaces.
    EXPECT_THROW(b->SetName("1st"), EComponentError);
    EXPECT_THROW(b->SetName("with space"), EComponentError);
    // The refused names leave b usable, and it can still take a valid one.
    b->SetName("Other");
    EXPECT_EQ(owner.FindComponent("OKBUTTON"), a);
    EXPECT_EQ(owner.FindComponent("other"), b);
    EXPECT_EQ(owner.FindComponent(""), nullptr);
    // The same name under another owner is fine.
    TComponent elsewhere(nullptr);
    auto* c = new TComponent(&elsewhere);
    EXPECT_NO_THROW(c->SetName("OkButton"));
}

TEST_F(ComponentTest, TagHoldsValues) {
    TComponent c(nullptr);
    c.SetTag(-7);
    EXPECT_EQ(c.Tag(), -7);
}

// A control owned by the form but placed on a panel goes with the panel, and leaves the form's
// list, so the form does not free it a second time (the sanitizer build checks that).
TEST_F(ComponentTest, ParentFreesChildrenOwnedElsewhere) {
    std::vector<std::string> log;
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    // The form owns both, but the button's parent is the panel, so two objects are in a position
    // to free it.
    auto* button = new TrackedButton(&form, log);
    button->SetName("Go");
    button->SetParent(panel);
    EXPECT_EQ(panel->ControlCount(), 1);
    delete panel;
    EXPECT_EQ(log, (std::vector<std::string>{"Go"}));
    // The button has left the form's list of components as well as the panel.
    EXPECT_EQ(form.FindComponent("Go"), nullptr);
    EXPECT_EQ(form.ControlCount(), 0);
}

TEST_F(ComponentTest, FormFreesNestedControlsOnceWhenShown) {
    std::vector<std::string> log;
    {
        TForm form(nullptr);
        auto* group = new TGroupBox(&form);
        group->SetParent(&form);
        // Owned by the form but placed on the group, so both could free it; it must appear in the
        // log once.
        auto* inner = new TrackedButton(&form, log);
        inner->SetName("Inner");
        inner->SetParent(group);
        auto* outer = new TrackedButton(&form, log);
        outer->SetName("Outer");
        outer->SetParent(&form);
        // Showing the form and running its messages puts the controls on screen, so they are freed
        // from a live form.
        form.Show();
        Application->ProcessMessages();
    }
    // Outer was made last and therefore goes first.
    EXPECT_EQ(log, (std::vector<std::string>{"Outer", "Inner"}));
}

TEST_F(ComponentTest, ClickByNameSkipsDisabledAndMissingControls) {
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetName("Start");
    button->SetParent(&form);
    int clicks = 0;
    button->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, button);
        ++clicks;
    };
    // The lookup ignores case, and the return value tells whether a click took place.
    EXPECT_TRUE(ClickComponent(form, "start"));
    EXPECT_EQ(clicks, 1);
    button->SetEnabled(false);
    EXPECT_FALSE(ClickComponent(form, "Start"));
    EXPECT_FALSE(ClickComponent(form, "Missing"));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ComponentTest, ChildrenTakeTheParentFontUntilTheirOwnIsSet) {
    TForm form(nullptr);
    auto* a = new TLabel(&form);
    a->SetParent(&form);
    auto* b = new TLabel(&form);
    b->SetParent(&form);
    // Changing its own font cuts b off from the form's font from here on.
    b->Font().SetSize(14);
    EXPECT_FALSE(b->ParentFont());
    // Changed after the labels were placed, so the new values must be passed on to a at once, not
    // just read when the parent is set.
    form.Font().SetSize(11);
    form.Font().SetName("DejaVu Serif");
    EXPECT_EQ(a->Font().Size(), 11);
    EXPECT_EQ(a->Font().Name(), "DejaVu Serif");
    EXPECT_TRUE(a->ParentFont());
    EXPECT_EQ(b->Font().Size(), 14);
}

}  // namespace
