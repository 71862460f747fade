#pragma once

namespace pelmora {

/// Lets go of the pages of the relocation table (the dynamic section's DT_RELA) of the loaded file that holds
/// `inModule`: the dynamic loader reads it once, while it loads the file, and nothing reads it after, but its
/// pages stay mapped and counted as the process's own. They are clean pages of the file, so the system reads
/// them again should anything touch them. Only pages wholly inside the table go; the function bindings' table
/// (DT_JMPREL) goes with it when the file was bound at load (DF_BIND_NOW), and stays when it is bound lazily. Returns
/// the bytes let go; 0 on a system without ELF's dynamic loader or when the file has no such table.
long long releaseRelocationPages(const void* inModule);

/// The same for every file loaded into the process (the libraries, the plugins, the program): once a file is
/// loaded its table is done with. Cheap to call again (a system call for each file, on pages mostly gone
/// already), as when more files have loaded since. Returns the bytes let go.
long long releaseLoadedRelocationPages();

} // namespace pelmora
