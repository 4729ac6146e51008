// The registry's texts that the shell itself shows, in Italian and English, under the "registry"
// key: the search palette and the area's tabs. The pages' texts load with them (catalogue.area.ts).
export const registryTexts = {
  it: {
    registry: {
      tabs: { label: "Sezioni dell'anagrafica", customers: "Clienti", vessels: "Imbarcazioni", deadlines: "Scadenze", worklist: "Da fare", imports: "Importazioni", audit: "Registro attività" },
      palette: {
        open: "Cerca",
        shortcut: "Ctrl+K",
        placeholder: "Cerca clienti, imbarcazioni, pagine…",
        label: "Cerca in tutta la console",
        nothing: "Nessun risultato",
        customers: "Clienti",
        vessels: "Imbarcazioni",
        pages: "Pagine",
        recent: "Aperti di recente",
        searching: "Ricerca…",
        failed: "La ricerca non è riuscita",
        lists: "Negli elenchi",
        allCustomers: "Tutti i clienti per «{{q}}»",
        allVessels: "Tutte le imbarcazioni per «{{q}}»",
      },
    },
  },
  en: {
    registry: {
      tabs: { label: "Registry sections", customers: "Customers", vessels: "Vessels", deadlines: "Deadlines", worklist: "To do", imports: "Imports", audit: "Activity log" },
      palette: {
        open: "Search",
        shortcut: "Ctrl+K",
        placeholder: "Search customers, vessels, pages…",
        label: "Search the whole console",
        nothing: "Nothing found",
        customers: "Customers",
        vessels: "Vessels",
        pages: "Pages",
        recent: "Recently opened",
        searching: "Searching…",
        failed: "The search failed",
        lists: "In the lists",
        allCustomers: "All customers for “{{q}}”",
        allVessels: "All vessels for “{{q}}”",
      },
    },
  },
};
