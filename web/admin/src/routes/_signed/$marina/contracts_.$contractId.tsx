import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { contractsPageTexts } from "../../../features/contracts/catalogue.pages";
import { ContractPage } from "../../../features/contracts/ContractPage";
import { validateRecordSearch } from "../../../features/contracts/search";
import { RecordDocuments } from "../../../features/documents/RecordDocuments";
import { RenewContractButton } from "../../../features/renewals/RenewContractButton";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/contracts_/$contractId")({
  validateSearch: validateRecordSearch,
  component: function ContractRoute() {
    usePageTexts(contractsPageTexts);
    const { contractId } = Route.useParams();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="contracts">
        {(m) => (
          <ContractPage
            key={contractId}
            api={api}
            marinaId={m.id}
            marinaName={m.name}
            slug={m.slug}
            contractId={contractId}
            search={search}
            setSearch={(s) => void navigate({ search: s, replace: true })}
            renew={(id) => <RenewContractButton api={api} marinaId={m.id} contractId={id} />}
            documents={(id) => (
              <RecordDocuments api={api} marinaId={m.id} subjectType="contract" subjectId={id} headingOrder={3} />
            )}
          />
        )}
      </AreaGate>
    );
  },
});
