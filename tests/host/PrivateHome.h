#pragma once

// The host tests load the bundles they built, whatever is installed on the machine.
//
// JUCE's LV2 host loads every bundle in ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2 (in that order; "~" is
// $HOME) whenever an LV2 format object is created, before it is asked for a particular bundle, and lilv
// keeps the first bundle it meets for a plug-in URI and ignores later ones. An installed copy of the
// plug-in would therefore shadow the built bundle: scanning the build tree then finds nothing, or the
// instance comes from the installed binary. LV2_PATH does not help, as JUCE passes its own path list.
//
// So the test process runs with a private HOME whose .lv2 folder holds only a link to the built bundle.
// It is the first folder JUCE scans, so the built bundle is the one lilv keeps, and any copy in the
// system folders is ignored as a duplicate. JUCE's VST3 host loads exactly the file it is given and scans
// nothing by itself. (On Windows JUCE's LV2 host scans %APPDATA%, not HOME; nothing is done there.)

#include <juce_core/juce_core.h>

#include <cstdlib>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace privatehome
{
    /** Makes HOME a new empty folder whose .lv2 links to the built LV2 bundle, and TMPDIR a folder inside
        it for the test's temporary files; removes both when destroyed.

        ctest runs many host test processes at once, so the folder is made with mkdtemp: created and named
        in one step, never the folder of another process.
    */
    class ScopedPrivateHome
    {
    public:
        explicit ScopedPrivateHome ([[maybe_unused]] const juce::File& builtLv2Bundle)
        {
           #if ! JUCE_WINDOWS
            auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("zunora-host-tests-XXXXXX").getFullPathName().toStdString();

            if (::mkdtemp (pattern.data()) != nullptr)
                home = juce::File (pattern);

            const auto lv2Folder = home.getChildFile (".lv2");
            const auto tmpFolder = home.getChildFile ("tmp");

            if (home == juce::File()
                || ! lv2Folder.createDirectory()
                || ! tmpFolder.createDirectory()
                || ! builtLv2Bundle.createSymbolicLink (lv2Folder.getChildFile (builtLv2Bundle.getFileName()), false)
                || ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) != 0
                || ::setenv ("TMPDIR", tmpFolder.getFullPathName().toRawUTF8(), 1) != 0)
            {
                juce::Logger::writeToLog ("could not set up a private HOME from " + juce::String (pattern));
                std::abort();
            }
           #endif
        }

        ~ScopedPrivateHome()
        {
            // Not through the link: the built bundle it points to stays.
            if (home != juce::File())
                home.deleteRecursively (false);
        }

    private:
        juce::File home;

        JUCE_DECLARE_NON_COPYABLE (ScopedPrivateHome)
    };

    /** The built LV2 bundle as the tests scan it: through the private ~/.lv2, the path JUCE has loaded it
        from, since lilv matches a bundle by the path it was found under. */
    inline juce::File lv2BundleInHome (const juce::File& builtLv2Bundle)
    {
       #if JUCE_WINDOWS
        return builtLv2Bundle;
       #else
        return juce::File ("~/.lv2").getChildFile (builtLv2Bundle.getFileName());
       #endif
    }
}
