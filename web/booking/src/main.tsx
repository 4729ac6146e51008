import "@mantine/core/styles.layer.css";
import "./app/contrast.css";
import { MantineProvider } from "@mantine/core";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { lazy, StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { createApi } from "@vorlo/shared/api/client";
import { createI18n, pickLanguage } from "@vorlo/shared/i18n";
import { contrastVariables, theme } from "@vorlo/shared/ui/theme";
import { chosenLanguage } from "./app/route";
import { booking } from "./catalogue";

// The frame and its pages load after the providers, in chunks of their own.
const App = lazy(() => import("./app/App").then((m) => ({ default: m.App })));

// The guest's choice of language holds for the visit, the provider's checkout and back included.
const lang = chosenLanguage();
const i18n = createI18n(booking, pickLanguage([lang, ...navigator.languages]));
const api = createApi();
const queryClient = new QueryClient({ defaultOptions: { queries: { refetchOnWindowFocus: false } } });

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nextProvider i18n={i18n}>
      <MantineProvider theme={theme} cssVariablesResolver={contrastVariables}>
        <QueryClientProvider client={queryClient}>
          <Suspense fallback={null}>
            <App api={api} />
          </Suspense>
        </QueryClientProvider>
      </MantineProvider>
    </I18nextProvider>
  </StrictMode>,
);
