// The editor's preset bar: the preset library and browser, undo and redo, the Load and main
// menus with their file choosers, and the about box. The record, the file formats and the
// folder live in Preset, PresetFiles and PresetLibrary; this file ties them to the controls.

#include "PluginEditor.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "PresetFiles.h"
#include "PresetLibrary.h"
#include "UserFiles.h"

#include <cmath>

namespace
{
    // The name and version published to hosts.
    constexpr const char* productName = JucePlugin_Name;
    constexpr const char* productVersion = JucePlugin_VersionString;
    constexpr const char* snapshotName = "Current";

    constexpr int factoryBankId = 1;
    constexpr int userBankId = 2;

    namespace LoadMenu
    {
        enum Item
        {
            presetFile = 1,
            bankFile = 2
        };
    } // namespace LoadMenu

    namespace MainMenu
    {
        enum Item
        {
            about = 1,
            importExpansion = 2,
            exportExpansion = 3,
            renameExpansion = 4,
            deleteExpansion = 5
        };
    } // namespace MainMenu

    /** The folder a file chooser opens in: the given one, or, when JUCE's file browser would
        write past its strings listing it (UserFiles::juceListsSafely), the nearest folder above
        that it lists safely. The browser lists a folder as soon as it shows it, so a preset
        folder holding such a name would bring the host down the moment Load is chosen. */
    juce::File chooserFolderFor (juce::File folder)
    {
        while (! UserFiles::juceListsSafely (folder.getFullPathName().toStdString()) && ! folder.isRoot())
            folder = folder.getParentDirectory();

        return folder;
    }

    /** The normalised value a preset value sets: in 0 .. 1, and the parameter's default for a
        value that is not a number (a preset file may hold "nan"). */
    float normalisedForPreset (const juce::RangedAudioParameter& parameter, float plainValue)
    {
        const float v = parameter.convertTo0to1 (plainValue);

        if (std::isnan (v))
            return parameter.getDefaultValue();

        return v < 0.0f ? 0.0f : juce::jmin (v, 1.0f);
    }
} // namespace

// Preset library -------------------------------------------------------------------------------

juce::File VarnelFilterOruAudioProcessorEditor::getUserPresetFolder() const
{
    return PresetLibrary::userPresetFolder();
}

void VarnelFilterOruAudioProcessorEditor::loadFactoryPresets()
{
    factoryPresets = PresetLibrary::factoryPresets();
    scanUserPresets();
    rebuildBankBox();
    bankBox.setSelectedId (factoryBankId, juce::dontSendNotification);
    rebuildPresetBox();
}

void VarnelFilterOruAudioProcessorEditor::scanUserPresets()
{
    PresetLibrary::scanFolder (getUserPresetFolder(), userPresets, userBankName);
}

void VarnelFilterOruAudioProcessorEditor::saveUserPreset (const Preset& preset)
{
    // A failure leaves the disk as it was and is not reported: the preset is in the open
    // editor's user bank either way.
    PresetLibrary::savePreset (getUserPresetFolder(), preset);
}

// Preset browser -------------------------------------------------------------------------------

void VarnelFilterOruAudioProcessorEditor::applyPreset (const Preset& preset, bool pushUndo)
{
    // The snapshot is taken under whatever applyingPreset the caller left.
    if (pushUndo)
        pushUndoState();

    const juce::ScopedValueSetter<bool> applying (applyingPreset, true);

    const std::pair<const char*, float> values[] = {
        { ParamIDs::cutoff, preset.cutoff },
        { ParamIDs::resonance, preset.resonance },
        { ParamIDs::drive, preset.drive },
        { ParamIDs::makeupGain, preset.makeupGain },
        { ParamIDs::mode, (float) preset.mode },
        { ParamIDs::slope, (float) preset.slope },
        { ParamIDs::oversampling, (float) preset.oversampling },
        { ParamIDs::core, (float) preset.core },
        { ParamIDs::varnelColor, (float) preset.varnelColor },
    };

    // One gesture per parameter, also for values that do not change.
    for (const auto& [parameterID, value] : values)
    {
        auto* parameter = processorRef.apvts.getParameter (parameterID);

        if (parameter == nullptr)
            continue;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalisedForPreset (*parameter, value));
        parameter->endChangeGesture();
    }

    // The buttons, the core-dependent controls and the display follow now, not a tick later.
    lastMode = -1;
    lastSlope = -1;
    lastCore = -1;
    timerCallback();
}

Preset VarnelFilterOruAudioProcessorEditor::captureCurrentState (const juce::String& name) const
{
    auto raw = [this] (const char* parameterID)
    { return processorRef.apvts.getRawParameterValue (parameterID)->load(); };

    // A choice parameter's raw value is its index.
    Preset p;
    p.name = name;
    p.cutoff = raw (ParamIDs::cutoff);
    p.resonance = raw (ParamIDs::resonance);
    p.drive = raw (ParamIDs::drive);
    p.makeupGain = raw (ParamIDs::makeupGain);
    p.mode = (int) raw (ParamIDs::mode);
    p.slope = (int) raw (ParamIDs::slope);
    p.oversampling = (int) raw (ParamIDs::oversampling);
    p.core = (int) raw (ParamIDs::core);
    p.varnelColor = (int) raw (ParamIDs::varnelColor);
    return p;
}

void VarnelFilterOruAudioProcessorEditor::rebuildBankBox()
{
    const int selected = bankBox.getSelectedId();

    bankBox.clear (juce::dontSendNotification);
    bankBox.addItem ("Factory", factoryBankId);
    bankBox.addItem (userBankName.isEmpty() ? juce::String ("User") : userBankName, userBankId);
    bankBox.setSelectedId (selected == 0 ? factoryBankId : selected, juce::dontSendNotification);
}

const juce::Array<Preset>& VarnelFilterOruAudioProcessorEditor::selectedBank() const noexcept
{
    return bankBox.getSelectedId() == userBankId ? userPresets : factoryPresets;
}

void VarnelFilterOruAudioProcessorEditor::rebuildPresetBox()
{
    const juce::ScopedValueSetter<bool> rebuilding (rebuildingPresetList, true);

    presetBox.clear (juce::dontSendNotification);
    const auto& presets = selectedBank();

    if (presets.isEmpty())
        presetBox.addItem ("No Presets", 1);

    // Item ids are list positions + 1; a preset without a name gets no item (a combo box
    // refuses empty text) but keeps its id reserved.
    for (int i = 0; i < presets.size(); ++i)
        if (presets.getReference (i).name.isNotEmpty())
            presetBox.addItem (presets.getReference (i).name, i + 1);

    presetBox.setSelectedId (1, juce::dontSendNotification);
}

void VarnelFilterOruAudioProcessorEditor::onPresetBoxChange()
{
    if (rebuildingPresetList)
        return;

    const int index = presetBox.getSelectedId() - 1;
    const auto& presets = selectedBank();

    if (index >= 0 && index < presets.size())
        applyPreset (presets.getReference (index), true);
}

void VarnelFilterOruAudioProcessorEditor::selectAdjacentPreset (int direction)
{
    // Wraps around over the box's items, not the list's presets.
    const int n = presetBox.getNumItems();

    if (n == 0)
        return;

    const int id = presetBox.getSelectedId();
    const int next = direction > 0 ? (id < n ? id + 1 : 1) : (id > 1 ? id - 1 : n);

    // The box's own change handler applies the preset.
    presetBox.setSelectedId (next, juce::sendNotificationSync);
}

void VarnelFilterOruAudioProcessorEditor::initPreset()
{
    if (factoryPresets.isEmpty())
        return;

    bankBox.setSelectedId (factoryBankId, juce::dontSendNotification);
    rebuildPresetBox();
    presetBox.setSelectedId (1, juce::dontSendNotification);
    applyPreset (factoryPresets.getReference (0), true);
}

// Undo and redo --------------------------------------------------------------------------------

void VarnelFilterOruAudioProcessorEditor::pushUndoState()
{
    if (applyingPreset)
        return;

    undoStack.add (captureCurrentState (snapshotName));

    if (undoStack.size() > maxUndoSteps)
        undoStack.remove (0);

    redoStack.clear();
}

void VarnelFilterOruAudioProcessorEditor::undo()
{
    if (undoStack.isEmpty())
        return;

    // Undo and redo move one step between the lists, so together they stay within the limit.
    redoStack.add (captureCurrentState (snapshotName));
    const auto previous = undoStack.removeAndReturn (undoStack.size() - 1);
    applyPreset (previous, false);
}

void VarnelFilterOruAudioProcessorEditor::redo()
{
    if (redoStack.isEmpty())
        return;

    undoStack.add (captureCurrentState (snapshotName));
    const auto next = redoStack.removeAndReturn (redoStack.size() - 1);
    applyPreset (next, false);
}

// Menus and file choosers ----------------------------------------------------------------------

juce::PopupMenu VarnelFilterOruAudioProcessorEditor::createLoadMenu()
{
    juce::PopupMenu menu;
    menu.addItem (LoadMenu::presetFile, "Load Preset (.vrop)");
    menu.addItem (LoadMenu::bankFile, "Load Bank (.vrob)");
    return menu;
}

juce::PopupMenu VarnelFilterOruAudioProcessorEditor::createMainMenu()
{
    juce::PopupMenu menu;
    menu.addItem (MainMenu::about, "About");
    menu.addSeparator();
    menu.addItem (MainMenu::importExpansion, "Import Expansion");
    menu.addItem (MainMenu::exportExpansion, "Export Expansion", false);
    menu.addItem (MainMenu::renameExpansion, "Rename Expansion", false);
    menu.addItem (MainMenu::deleteExpansion, "Delete Expansion");
    return menu;
}

void VarnelFilterOruAudioProcessorEditor::showLoadMenu()
{
    createLoadMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
                                    [safe = SafePointer<VarnelFilterOruAudioProcessorEditor> (this)] (int itemId)
                                    {
                                        if (safe != nullptr)
                                            safe->handleLoadMenuResult (itemId);
                                    });
}

void VarnelFilterOruAudioProcessorEditor::showMainMenu()
{
    createMainMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                    [safe = SafePointer<VarnelFilterOruAudioProcessorEditor> (this)] (int itemId)
                                    {
                                        if (safe != nullptr)
                                            safe->handleMainMenuResult (itemId);
                                    });
}

void VarnelFilterOruAudioProcessorEditor::handleLoadMenuResult (int itemId)
{
    // 0: dismissed.
    if (itemId == LoadMenu::presetFile)
        openFileChooser ("Load Varnel Filter Oru preset", "*.vrop;*.vropreset", &VarnelFilterOruAudioProcessorEditor::importPresetFile);
    else if (itemId == LoadMenu::bankFile)
        chooseBankFile();
}

void VarnelFilterOruAudioProcessorEditor::handleMainMenuResult (int itemId)
{
    if (itemId == MainMenu::about)
        showAboutBox();
    else if (itemId == MainMenu::importExpansion)
        chooseBankFile();
    else if (itemId == MainMenu::deleteExpansion)
        confirmDeleteExpansion();
}

void VarnelFilterOruAudioProcessorEditor::chooseBankFile()
{
    openFileChooser ("Load Varnel Filter Oru bank", "*.vrob", &VarnelFilterOruAudioProcessorEditor::loadBankFile);
}

void VarnelFilterOruAudioProcessorEditor::openFileChooser (const juce::String& title, const juce::String& patterns, void (VarnelFilterOruAudioProcessorEditor::*onResult) (const juce::FileChooser&))
{
    const auto folder = getUserPresetFolder();
    folder.createDirectory();

    // The editor owns the chooser: destroying it (a newer chooser, or the editor closing)
    // drops its result, so the handler never runs on a deleted editor.
    fileChooser = std::make_unique<juce::FileChooser> (title, chooserFolderFor (folder), patterns, true, false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, onResult] (const juce::FileChooser& chooser)
                              { (this->*onResult) (chooser); });
}

void VarnelFilterOruAudioProcessorEditor::importPresetFile (const juce::FileChooser& chooser)
{
    importPresetFile (chooser.getResult());
}

void VarnelFilterOruAudioProcessorEditor::importPresetFile (const juce::File& file)
{
    // An empty file: the chooser was cancelled.
    if (file == juce::File())
        return;

    Preset preset;

    if (! PresetFiles::readPresetFile (file, preset))
        return;

    applyPreset (preset, true);
    userPresets.add (preset);
    saveUserPreset (preset);

    rebuildBankBox();
    bankBox.setSelectedId (userBankId, juce::dontSendNotification);
    rebuildPresetBox();
    presetBox.setSelectedId (userPresets.size(), juce::dontSendNotification);
}

void VarnelFilterOruAudioProcessorEditor::loadBankFile (const juce::FileChooser& chooser)
{
    loadBankFile (chooser.getResult());
}

void VarnelFilterOruAudioProcessorEditor::loadBankFile (const juce::File& file)
{
    if (file == juce::File())
        return;

    const auto element = PresetFiles::parseFile (file);
    juce::Array<Preset> bank;

    if (element == nullptr || ! presetsFromBankXml (*element, bank))
        return;

    // The bank lasts as long as this editor; nothing is copied to the user folder.
    userBankName = PresetLibrary::bankNameOf (*element, file);
    userPresets.swapWith (bank);

    rebuildBankBox();
    bankBox.setSelectedId (userBankId, juce::dontSendNotification);
    rebuildPresetBox();

    if (! userPresets.isEmpty())
    {
        presetBox.setSelectedId (1, juce::dontSendNotification);
        applyPreset (userPresets.getReference (0), true);
    }
}

void VarnelFilterOruAudioProcessorEditor::confirmDeleteExpansion()
{
    // The answer may come after the editor has closed.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon,
                                        "Delete Expansion",
                                        "Delete the current user expansion from this session?",
                                        "Yes",
                                        "No",
                                        this,
                                        juce::ModalCallbackFunction::create (
                                            [safe = SafePointer<VarnelFilterOruAudioProcessorEditor> (this)] (int result)
                                            {
                                                if (safe != nullptr && result == 1)
                                                    safe->deleteExpansion();
                                            }));
}

void VarnelFilterOruAudioProcessorEditor::deleteExpansion()
{
    // Only the open editor's list goes: the files stay, and the next editor reads them again.
    userPresets.clear();
    userBankName = "User";
    rebuildBankBox();
    bankBox.setSelectedId (userBankId, juce::dontSendNotification);
    rebuildPresetBox();
}

// About box ------------------------------------------------------------------------------------

juce::String VarnelFilterOruAudioProcessorEditor::aboutBoxMessage()
{
    const juce::StringArray lines {
        productName,
        juce::String ("Version ") + productVersion,
        "Filter processor for sound shaping, tone control, and creative movement.",
        "",
        "This product is built with the JUCE framework.",
        "JUCE 7 is used under the GNU General Public License, version 3. JUCE is provided \"as is\", without any warranty. JUCE is a trademark of Raw Material Software Limited.",
        "",
        "JUCE licence information:",
        "https://juce.com/juce-7-licence",
        "https://juce.com/legal",
    };

    return lines.joinIntoString ("\n");
}

void VarnelFilterOruAudioProcessorEditor::showAboutBox()
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon,
                                            juce::String ("About ") + productName,
                                            aboutBoxMessage(),
                                            "OK",
                                            nullptr,
                                            nullptr);
}
