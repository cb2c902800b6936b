// The LV2 plug-in's UI: the editor, embedded in the host's window, talking to
// the DSP through ports only. It keeps its own model of the parameters (a
// processor that never runs), fed by the host's port events; a change made in
// the editor is written to the parameter's port, inside a ui:touch gesture
// where the host offers one, and a value the host sets is shown and never
// written back. The meter reads the DSP's gain reduction port.

#include "Lv2Ports.h"
#include "Lv2Urids.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

// (its object and sequence macros trip -Wparentheses, which JUCE's warning flags turn on)
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wparentheses")
#include <lv2/atom/util.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstring>
#include <optional>

namespace juce::detail
{
// JUCE's Linux message queue, dispatched by the host's idle calls (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
using lv2ports::numParameters;

// The host's ui:scaleFactor, if it gave one as a float.
std::optional<float> findScaleFactor (const Lv2Urids& urids, const LV2_Options_Option* options)
{
    const auto scaleFactor = urids.mapped (LV2_UI__scaleFactor);
    for (const auto* option = options; option != nullptr && option->key != 0; ++option)
        if (option->key == scaleFactor && option->type == urids.atomFloat && option->size == sizeof (float) && option->value != nullptr)
            return *static_cast<const float*> (option->value);
    return {};
}

// JUCE's GUI, initialised before the UI's components and shut down after
// them, when the last UI of the process goes.
struct JuceGui
{
    juce::ScopedJuceInitialiser_GUI initialiser;
};

class Lv2Ui final : private JuceGui,
                    private juce::Component,
                    private juce::ComponentListener,
                    private juce::AudioProcessorParameter::Listener
{
public:
    Lv2Ui (LV2UI_Write_Function writeFunction, LV2UI_Controller controller, LV2UI_Widget parent, const Lv2Urids& uridsIn,
           const LV2UI_Resize* resize, const LV2UI_Touch* touch, std::optional<float> scale)
        : write (writeFunction), host (controller), urids (uridsIn), resizeFeature (resize), touchFeature (touch), scaleFactor (scale)
    {
        for (auto* parameter : model.getParameters())
            parameter->addListener (this);

        editor = std::make_unique<LarkspurAudioProcessorEditor> (model);
        editor->showGainChangeFrom ([this] { return -gainReductionDb; });
        addAndMakeVisible (*editor);

        // A click leaves the X input focus with the host: the editor needs none.
        setMouseClickGrabsKeyboardFocus (false);
        setOpaque (true);
        setSize (editor->getWidth(), editor->getHeight());
        addToDesktop (0, parent);
        editor->addComponentListener (this);
        setVisible (true);
        editor->setScaleFactor (scaleFactor.value_or (1.0f));
        requestResize();

        askForTheDspValues();
    }

    ~Lv2Ui() override
    {
        editor->removeComponentListener (this);
        editor = nullptr;
        for (auto* parameter : model.getParameters())
            parameter->removeListener (this);
    }

    LV2UI_Widget widget() { return getWindowHandle(); }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (buffer == nullptr)
            return;

        if (format == 0 && size == sizeof (float))
        {
            const auto value = *static_cast<const float*> (buffer);
            if (port == lv2ports::gainReduction)
                gainReductionDb = std::isfinite (value) ? value : 0.0f;
            else if (port >= lv2ports::firstParameter && port < lv2ports::gainReduction)
                takeHostValue (port - lv2ports::firstParameter, value);
        }
        else if (format == urids.atomEventTransfer && port == lv2ports::eventsOut && size >= sizeof (LV2_Atom))
        {
            takeDspValues (*static_cast<const LV2_Atom*> (buffer), size);
        }
    }

    void idle()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        while (juce::detail::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    int hostResized (int width, int height)
    {
        const juce::ScopedValueSetter<bool> scope (hostRequestedResize, true);
        setSize (width, height);
        return 0;
    }

    uint32_t getOptions (LV2_Options_Option* options)
    {
        const auto key = urids.mapped (LV2_UI__scaleFactor);
        for (auto* option = options; option != nullptr && option->key != 0; ++option)
        {
            if (option->key != key || ! scaleFactor.has_value())
                continue;
            option->type = urids.atomFloat;
            option->size = sizeof (float);
            option->value = &*scaleFactor;
        }
        return LV2_OPTIONS_SUCCESS;
    }

    uint32_t setOptions (const LV2_Options_Option* options)
    {
        if (const auto scale = findScaleFactor (urids, options))
        {
            scaleFactor = scale;
            editor->setScaleFactor (*scale);
            requestResize();
        }
        return LV2_OPTIONS_SUCCESS;
    }

private:
    // A value the host gives a parameter's port: the model takes it without
    // writing it back, however the parameter rounds it.
    void takeHostValue (uint32_t index, float value)
    {
        if (! std::isfinite (value))
            return;

        setModelValue (index, value, false);
    }

    // The DSP's values. After a state was restored into it, each that differs
    // from what the model holds is a change made inside the plug-in, and is
    // written to the host's port; the answer to the UI's request only tells
    // the model what the DSP plays, as a host's port event does.
    void takeDspValues (const LV2_Atom& atom, uint32_t size)
    {
        if ((atom.type != urids.atomObject && atom.type != urids.atomBlank) || atom.size + sizeof (LV2_Atom) > size)
            return;

        const auto& object = reinterpret_cast<const LV2_Atom_Object&> (atom);
        if (object.body.otype != urids.parameterValues)
            return;

        const auto forEachProperty = [&] (auto&& visit)
        {
            for (const auto* property = lv2_atom_object_begin (&object.body);
                 ! lv2_atom_object_is_end (&object.body, object.atom.size, property); property = lv2_atom_object_next (property))
                visit (*property);
        };

        bool restored = false;
        forEachProperty ([&] (const LV2_Atom_Property_Body& property)
        {
            if (property.key == urids.restored && property.value.type == urids.atomBool && property.value.size == sizeof (int32_t))
                restored = reinterpret_cast<const LV2_Atom_Bool&> (property.value).body != 0;
        });
        forEachProperty ([&] (const LV2_Atom_Property_Body& property)
        {
            if (property.value.type != urids.atomFloat || property.value.size != sizeof (float))
                return;
            const auto value = reinterpret_cast<const LV2_Atom_Float&> (property.value).body;
            for (uint32_t i = 0; i < numParameters; ++i)
                if (property.key == urids.parameters[i] && std::isfinite (value))
                    setModelValue (i, value, restored);
        });
    }

    void setModelValue (uint32_t index, float plainValue, bool writeToHost)
    {
        auto& parameter = parameterAt (index);
        const auto normalised = parameter.convertTo0to1 (plainValue);
        if (juce::exactlyEqual (normalised, parameter.getValue()))
            return;

        const juce::ScopedValueSetter<bool> scope (writingHostValue, ! writeToHost);
        parameter.setValueNotifyingHost (normalised);
    }

    juce::RangedAudioParameter& parameterAt (uint32_t index)
    {
        return *static_cast<juce::RangedAudioParameter*> (model.getParameters()[(int) index]);
    }

    void parameterValueChanged (int index, float normalised) override
    {
        if (writingHostValue)
            return;

        const auto plain = parameterAt ((uint32_t) index).convertFrom0to1 (normalised);
        write (host, lv2ports::firstParameter + (uint32_t) index, sizeof (float), 0, &plain);
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        if (touchFeature != nullptr && touchFeature->touch != nullptr)
            touchFeature->touch (touchFeature->handle, lv2ports::firstParameter + (uint32_t) index, starting);
    }

    // An empty message of the values' type on the DSP's event input asks it for them.
    void askForTheDspValues()
    {
        struct
        {
            LV2_Atom_Object atom;
        } request { { { sizeof (LV2_Atom_Object_Body), urids.atomObject }, { 0, urids.parameterValues } } };
        write (host, lv2ports::eventsIn, sizeof (request), urids.atomEventTransfer, &request);
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> scope (hostRequestedResize, true);
        const auto area = editor->getLocalArea (this, getLocalBounds());
        editor->setBoundsConstrained ({ area.getWidth(), area.getHeight() });
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (! hostRequestedResize && wasResized)
            requestResize();
    }

    void requestResize()
    {
        const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
        if (resizeFeature != nullptr && resizeFeature->ui_resize != nullptr)
            resizeFeature->ui_resize (resizeFeature->handle, bounds.getWidth(), bounds.getHeight());
        setSize (bounds.getWidth(), bounds.getHeight());
    }

    LV2UI_Write_Function write;
    LV2UI_Controller host;
    const Lv2Urids urids;
    const LV2UI_Resize* resizeFeature;
    const LV2UI_Touch* touchFeature;
    std::optional<float> scaleFactor;

    LarkspurAudioProcessor model;
    std::unique_ptr<LarkspurAudioProcessorEditor> editor;
    float gainReductionDb = 0.0f;
    bool writingHostValue = false, hostRequestedResize = false;
};

Lv2Ui& uiOf (LV2UI_Handle handle) { return *static_cast<Lv2Ui*> (handle); }

const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle ui)
{
    uiOf (ui).idle();
    return 0;
} };

const LV2UI_Resize resizeInterface { nullptr, [] (LV2UI_Feature_Handle ui, int width, int height)
{ return uiOf (ui).hostResized (width, height); } };

const LV2_Options_Interface optionsInterface {
    [] (LV2_Handle ui, LV2_Options_Option* options) { return uiOf (ui).getOptions (options); },
    [] (LV2_Handle ui, const LV2_Options_Option* options) { return uiOf (ui).setOptions (options); },
};

const LV2UI_Descriptor descriptor {
    lv2ports::uiUri,
    [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
        LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        auto* parent = Lv2Urids::findFeature<LV2UI_Widget> (features, LV2_UI__parent);
        if (parent == nullptr || write == nullptr || widget == nullptr)
            return nullptr;

        const auto urids = Lv2Urids::fromFeatures (features);
        const auto scale = findScaleFactor (urids, Lv2Urids::findFeature<const LV2_Options_Option*> (features, LV2_OPTIONS__options));
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        auto* ui = new Lv2Ui (write, controller, parent, urids, Lv2Urids::findFeature<const LV2UI_Resize*> (features, LV2_UI__resize),
                              Lv2Urids::findFeature<const LV2UI_Touch*> (features, LV2_UI__touch), scale);
        *widget = ui->widget();
        return ui;
    },
    [] (LV2UI_Handle ui)
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        delete &uiOf (ui);
    },
    [] (LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t format, const void* buffer) { uiOf (ui).portEvent (port, size, format, buffer); },
    [] (const char* uri) -> const void*
    {
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;
        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;
        if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &optionsInterface;
        return nullptr;
    },
};
} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
