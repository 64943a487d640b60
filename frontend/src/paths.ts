// Every path of the server's API that the front end calls, in one place.

const V1 = "/api/v1";
const AUTH = `${V1}/public/auth`;
const PRODUCTS = `${V1}/restricted/product-description`;
const JOBS = `${V1}/restricted/translation-jobs`;
const ADMIN_USERS = `${V1}/restricted/admin/users`;

export const API = {
  settings: `${V1}/settings`,
  langs: `${V1}/langs`,
  translations: `${V1}/translations`,
  auth: {
    /** The prefix of every path below: their 401s are answers, not an ended session. */
    prefix: AUTH,
    me: `${AUTH}/me`,
    login: `${AUTH}/login`,
    register: `${AUTH}/register`,
    completeRegistration: `${AUTH}/complete-registration`,
    forgotPassword: `${AUTH}/forgot-password`,
    resetPassword: `${AUTH}/reset-password`,
    resendVerification: `${AUTH}/resend-verification`,
    refresh: `${AUTH}/refresh`,
    logout: `${AUTH}/logout`,
    logoutEverywhere: `${AUTH}/logout-everywhere`,
    /** Followed by the browser itself (a redirect to Google), not fetched. */
    google: `${AUTH}/google`,
  },
  products: {
    get: `${PRODUCTS}/get-product-description`,
    save: `${PRODUCTS}/save-product-description`,
    translate: `${PRODUCTS}/translate-product-description`,
    search: `${PRODUCTS}/search-product-descriptions`,
    checkMarkup: `${PRODUCTS}/check-markup`,
    fieldLimits: `${PRODUCTS}/field-limits`,
    catalogueStatus: `${PRODUCTS}/catalogue-status`,
  },
  jobs: {
    /** GET lists the jobs, POST creates one. */
    list: JOBS,
    job: `${JOBS}/job`,
    items: `${JOBS}/items`,
    proposals: `${JOBS}/proposals`,
    /** Read by the browser's EventSource, not fetched. */
    events: `${JOBS}/events`,
    pause: `${JOBS}/pause`,
    resume: `${JOBS}/resume`,
    cancel: `${JOBS}/cancel`,
    retryFailed: `${JOBS}/retry-failed`,
    accept: `${JOBS}/proposals/accept`,
    reject: `${JOBS}/proposals/reject`,
  },
  adminUsers: {
    list: `${ADMIN_USERS}/list`,
    approve: `${ADMIN_USERS}/approve`,
    deactivate: `${ADMIN_USERS}/deactivate`,
    reactivate: `${ADMIN_USERS}/reactivate`,
    setRole: `${ADMIN_USERS}/set-role`,
    resendVerification: `${ADMIN_USERS}/resend-verification`,
  },
} as const;
