#include "Controls.h"

Knob::Knob (const juce::String& title, double step, std::function<juce::String (double)> text)
    : keyboardStep (step), valueText (std::move (text))
{
    setTitle (title);
    setWantsKeyboardFocus (true);
}

void Knob::setValueAsGesture (double newValue)
{
    const ScopedDragNotification gesture (*this);
    setValue (newValue, juce::sendNotificationSync);
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (key == juce::KeyPress::rightKey || key == juce::KeyPress::upKey)
        setValueAsGesture (getValue() + keyboardStep);
    else if (key == juce::KeyPress::leftKey || key == juce::KeyPress::downKey)
        setValueAsGesture (getValue() - keyboardStep);
    else
        return false;

    return true;
}

namespace
{
// What a screen reader reads and sets of a knob: its value, as the knob's
// own text, stepped by the knob's keyboard step.
class KnobValue final : public juce::AccessibilityValueInterface
{
public:
    explicit KnobValue (Knob& k) : knob (k) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return knob.getValue(); }
    void setValue (double newValue) override { knob.setValueAsGesture (newValue); }
    juce::String getCurrentValueAsString() const override { return knob.getValueText(); }

    // The first number in the text, so that the knob's own text sets it back:
    // "2", "step 2, 25 % wet" or "1.50". Text without a number changes nothing.
    void setValueAsString (const juce::String& text) override
    {
        for (const auto& token : juce::StringArray::fromTokens (text, " ,", {}))
            if (token.isNotEmpty() && token.containsOnly ("0123456789.-"))
                return setValue (token.getDoubleValue());
    }

    AccessibleValueRange getRange() const override
    {
        return { { knob.getMinimum(), knob.getMaximum() }, knob.getKeyboardStep() };
    }

private:
    Knob& knob;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> Knob::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<KnobValue> (*this) });
}

BoostSwitch::BoostSwitch (const juce::String& label, const juce::String& title) : juce::ToggleButton (label)
{
    setTitle (title);
}

bool BoostSwitch::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey)
    {
        triggerClick();
        return true;
    }

    return juce::ToggleButton::keyPressed (key);
}

KeyboardEntry::KeyboardEntry (juce::Component& c) : controls (c)
{
    controls.addMouseListener (this, true);
    controls.addComponentListener (this);
    componentParentHierarchyChanged (controls);
}

KeyboardEntry::~KeyboardEntry()
{
    if (window != nullptr)
        window->removeKeyListener (this);
    controls.removeComponentListener (this);
    controls.removeMouseListener (this);
}

// Follows the window the controls are in as the plug-in's wrapper places them.
void KeyboardEntry::componentParentHierarchyChanged (juce::Component&)
{
    if (window != nullptr)
        window->removeKeyListener (this);
    window = controls.getTopLevelComponent();
    window->addKeyListener (this);
}

bool KeyboardEntry::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto modifiers = key.getModifiers();
    const auto isTab = key.getKeyCode() == juce::KeyPress::tabKey
                    && ! modifiers.withoutFlags (juce::ModifierKeys::shiftModifier).isAnyModifierKeyDown();
    if (! isTab || controls.hasKeyboardFocus (true))
        return false;

    const auto tabOrder = controls.createKeyboardFocusTraverser()->getAllComponents (&controls);
    if (tabOrder.empty())
        return false;

    (modifiers.isShiftDown() ? tabOrder.back() : tabOrder.front())->grabKeyboardFocus();
    return true;
}

void KeyboardEntry::mouseDown (const juce::MouseEvent&) { controls.giveAwayKeyboardFocus(); }
