import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { documentsPageTexts } from "../../../features/documents/catalogue.pages";
import { SignaturePage } from "../../../features/documents/SignaturePage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/contracts_/signatures_/$signatureRequestId")({
  component: function SignatureRoute() {
    usePageTexts(documentsPageTexts);
    const { signatureRequestId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="contracts">
        {(m) => <SignaturePage key={signatureRequestId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} signatureRequestId={signatureRequestId} />}
      </AreaGate>
    );
  },
});
