# The plug-in's identity: every value hosts use to find, list and tell apart the plug-in.
# Both modules are built from these settings; nothing else in the tree repeats them.

# Read by JUCE as JucePlugin_Name: getName(), the editor header, the about box, the preset folder,
# the VST3 class names and the CLAP descriptor name. Also the module file names.
set(VARNEL_PLUGIN_NAME "Varnel Filter Oru")

# JucePlugin_Manufacturer: VST3 factory and class vendor, CLAP vendor, preset folder.
set(VARNEL_COMPANY_NAME "Brenvik")

# Both published empty: VST3 factory URL and e-mail, CLAP url, manual_url and support_url.
set(VARNEL_COMPANY_WEBSITE "")
set(VARNEL_COMPANY_EMAIL "")

# JucePlugin_VersionString: VST3 class version, CLAP version, about box.
set(VARNEL_VERSION "0.9.0")

# Four-character codes; JUCE's VST3 client builds the class IDs from them
# (component ABCDEF01 9182FAEB, controller ABCDEF01 1234ABCD, then the two codes).
set(VARNEL_MANUFACTURER_CODE "Tmvd")
set(VARNEL_PLUGIN_CODE "Qelt")

# VST3 sub-categories, joined by JUCE into "Fx|Filter".
set(VARNEL_VST3_CATEGORIES Fx Filter)

# CLAP descriptor: id (reverse domain: top level, maker, product), description and features.
set(VARNEL_CLAP_ID "com.brenvik.varnelfilteroru")
set(VARNEL_DESCRIPTION "Varnel series filter effect")
set(VARNEL_CLAP_FEATURES "audio-effect" "filter")
